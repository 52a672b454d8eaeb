// Printing sfxbuild's outcomes: one line on standard error for a failure or
// a warning, starting with the program's name.
#include "sfxbuild/status.h"

#include <cstdio>

#include "sfxbuild/shown_text.h"

namespace sfx {

int report(const Status& status) {
  if (!status.message().empty()) {
    std::fprintf(stderr, "sfxbuild: %s%s\n", escaped_controls(status.message()).c_str(),
                 status.is_usage() ? " (see 'sfxbuild --help')" : "");
  }
  return status.exit_status();
}

void warn(const std::string& message) {
  std::fprintf(stderr, "sfxbuild: warning: %s\n", escaped_controls(message).c_str());
}

}  // namespace sfx
