// The readers' own state and the sink they report through. The readers walk
// the member headers and the extended records with nothing but this state,
// a FileSource's reads and seeks and the sink; whoever runs them decides how
// a report is shown. The stub's run context is an ArchiveReader on its
// platform that prints each report on the console; sfxbuild keeps one over
// the file in memory that writes warnings to standard error.
#ifndef SFX_ARCHIVE_ARCHIVE_READER_H_
#define SFX_ARCHIVE_ARCHIVE_READER_H_

#include <cstdint>

#include "archive/ext_records.h"
#include "archive/member_header.h"
#include "platform/platform.h"

namespace sfx {

// What the readers tell while they read. Each report is made at the moment
// it happens, so a sink that prints keeps the order of events.
class ArchiveReport {
 public:
  // A header or record is damaged; a scan for the next marker begins.
  virtual void bad_header() = 0;
  // The scan found one, `count` bytes after the damaged one's first byte.
  virtual void skipped(uint32_t count) = 0;
  // A read failed with this DOS error code; the reader stops.
  virtual void read_error(uint16_t code) = 0;
  // A piece of the comment being shown: `count` bytes, with a NUL behind them.
  virtual void comment_text(const uint8_t* text, uint16_t count) = 0;
  // The comment being shown has ended.
  virtual void comment_end() = 0;

 protected:
  ~ArchiveReport() = default;
};

struct ArchiveReader {
  ArchiveReader(FileSource& file, ArchiveReport& sink) : source(file), report(sink) {}

  FileSource& source;
  ArchiveReport& report;

  // Comments are shown through this buffer; one byte is kept for a NUL.
  uint8_t* in_buf = nullptr;
  uint16_t in_buf_size = 0;
  // Where read_ext_record and show_comment read.
  Handle record_stream = invalid_handle;
  // Set, read_member_header reports no damage (read errors still).
  uint8_t scan_quiet = 0;

  MemberHeader current_header{};
  // One past the marker of the header or record read last.
  uint32_t header_pos = 0;
  ExtRecordHeader current_record{};
  // The slot the next show_comment stands for: 0 the archive, n member n.
  uint16_t comment_counter = 0;
};

}  // namespace sfx

#endif  // SFX_ARCHIVE_ARCHIVE_READER_H_
