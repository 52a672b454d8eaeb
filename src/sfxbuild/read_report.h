// What list and test share when they run the stub's readers over a file:
// the report sink, which writes the readers' warnings to standard error as
// they come and counts them. The comments' text is gathered by the walk
// that reads them (archive/archive_walk.h), not here.
#ifndef SFX_SFXBUILD_READ_REPORT_H_
#define SFX_SFXBUILD_READ_REPORT_H_

#include <cstdint>
#include <string>

#include "archive/archive_reader.h"

namespace sfx {

class ReadReport final : public ArchiveReport {
 public:
  // Where the readers read: damage among the member headers can hide
  // members; damage among the records behind the end marker (comments and
  // folders only) loses none, and is a warning that counts for nothing, as
  // it is for the program.
  enum class Area : uint8_t { members, records };

  explicit ReadReport(const std::string& path, Area area = Area::members)
      : path_(path), area_(area) {}

  // Damaged member headers met, and read errors: either makes the command's
  // status 1.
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
  Area area_;
  unsigned bad_headers_ = 0;
  unsigned read_errors_ = 0;
};

}  // namespace sfx

#endif  // SFX_SFXBUILD_READ_REPORT_H_
