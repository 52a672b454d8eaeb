// What list and test share when they run the stub's readers over a file:
// the report sink, which writes the readers' warnings to standard error as
// they come and counts them, and archive text made safe for the terminal.
// The comments' text is gathered by the walk that reads them
// (archive/archive_walk.h), not here.
#ifndef SFX_SFXBUILD_READ_REPORT_H_
#define SFX_SFXBUILD_READ_REPORT_H_

#include <cstdint>
#include <string>

#include "archive/archive_reader.h"
#include "platform/posix/terminal_text.h"

namespace sfx {

class ReadReport final : public ArchiveReport {
 public:
  explicit ReadReport(const std::string& path) : path_(path) {}

  // Damaged headers or records met, and read errors: either makes the
  // command's status 1.
  unsigned bad_headers() const { return bad_headers_; }
  unsigned read_errors() const { return read_errors_; }
  bool damage_seen() const { return bad_headers_ != 0 || read_errors_ != 0; }

  void bad_header() override;
  void skipped(uint32_t count) override;
  void read_error(uint16_t code) override;
  void comment_text(const uint8_t* /*text*/, uint16_t /*count*/) override {}
  void comment_end() override {}

 private:
  std::string path_;
  unsigned bad_headers_ = 0;
  unsigned read_errors_ = 0;
};

// Archive text as the stub's console shows it in `view`: unchanged into a
// pipe or a file, unable to drive a terminal.
std::string shown(const std::string& text, TextView view);

}  // namespace sfx

#endif  // SFX_SFXBUILD_READ_REPORT_H_
