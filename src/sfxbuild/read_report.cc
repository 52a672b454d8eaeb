// The readers' reports as sfxbuild shows them: one line each on standard
// error, behind the program's and the file's name.
#include "sfxbuild/read_report.h"

#include <cstdio>

namespace sfx {

void ReadReport::bad_header() {
  ++bad_headers_;
  std::fprintf(stderr, "sfxbuild: %s: warning: bad archive header\n", path_.c_str());
}

void ReadReport::skipped(uint32_t count) {
  std::fprintf(stderr, "sfxbuild: %s: warning: skipped %u bytes\n", path_.c_str(), count);
}

void ReadReport::read_error(uint16_t code) {
  ++read_errors_;
  std::fprintf(stderr, "sfxbuild: %s: read error (DOS error %u)\n", path_.c_str(), code);
}

std::string shown(const std::string& text, TextView view) {
  std::string out;
  for (const unsigned char c : text) {
    uint8_t bytes[3];
    out.append(reinterpret_cast<const char*>(bytes), show_text_byte(c, view, bytes));
  }
  return out;
}

}  // namespace sfx
