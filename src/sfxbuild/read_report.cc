// The readers' reports as sfxbuild shows them: one line each on standard
// error, behind the program's and the file's name.
#include "sfxbuild/read_report.h"

#include <cstdio>

#include "sfxbuild/shown_text.h"

namespace sfx {

void ReadReport::bad_header() {
  const std::string path = escaped_controls(path_);
  if (area_ == Area::records) {
    std::fprintf(stderr, "sfxbuild: %s: warning: bad record behind the end marker\n", path.c_str());
    return;
  }
  ++bad_headers_;
  std::fprintf(stderr, "sfxbuild: %s: warning: bad archive header\n", path.c_str());
}

void ReadReport::skipped(uint32_t count) {
  std::fprintf(stderr, "sfxbuild: %s: warning: skipped %u bytes\n", escaped_controls(path_).c_str(),
               count);
}

void ReadReport::read_error(uint16_t code) {
  ++read_errors_;
  std::fprintf(stderr, "sfxbuild: %s: read error (DOS error %u)\n", escaped_controls(path_).c_str(),
               code);
}

}  // namespace sfx
