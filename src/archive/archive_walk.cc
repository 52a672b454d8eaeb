// The walks over the readers' FileSource, which keeps one position for
// every handle: each step seeks to where it reads.
#include "archive/archive_walk.h"

#include <utility>

#include "archive/ext_records.h"
#include "archive/resync.h"

namespace sfx {
namespace {

constexpr Handle handle = 0;

// The caller's report for damage and read errors; the comment text kept.
class CommentGatherer final : public ArchiveReport {
 public:
  explicit CommentGatherer(ArchiveReport& report) : report_(report) {}

  std::string take() { return std::exchange(text_, {}); }

  void bad_header() override { report_.bad_header(); }
  void skipped(uint32_t count) override { report_.skipped(count); }
  void read_error(uint16_t code) override { report_.read_error(code); }
  void comment_text(const uint8_t* text, uint16_t count) override {
    text_.append(reinterpret_cast<const char*>(text), count);
  }
  void comment_end() override {}

 private:
  ArchiveReport& report_;
  std::string text_;
};

}  // namespace

std::map<uint16_t, std::string> read_comments(FileSource& source, ArchiveReport& report,
                                              uint32_t start) {
  CommentGatherer gatherer(report);
  ArchiveReader reader(source, gatherer);
  reader.scan_quiet = 1;
  source.seek_set(handle, start);
  while (read_member_header(reader, handle)) source.seek_set(handle, member_end_position(reader));

  std::map<uint16_t, std::string> comments;
  uint8_t chunk[4096];
  reader.in_buf = chunk;
  reader.in_buf_size = sizeof chunk;
  reader.record_stream = handle;
  source.seek_set(handle, add_saturated(reader.header_pos, 1));  // behind the end marker
  while (read_ext_record(reader)) {
    const uint16_t index = reader.current_record.index();
    show_comment_text(reader);
    comments.emplace(index, gatherer.take());
  }
  return comments;
}

bool MemberWalk::next() {
  source_.seek_set(handle, next_);
  if (!read_member_header(reader_, handle)) return false;
  data_at_ = position_of(source_, handle);
  next_ = add_saturated(data_at_, reader_.current_header.csize());
  return true;
}

}  // namespace sfx
