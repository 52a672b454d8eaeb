// The extended records behind the end marker: typed records tagged with the
// number of the member they belong to. Comments (type 1) are shown at their
// slot; every other type is passed over by its length.
#ifndef SFX_ARCHIVE_EXT_RECORDS_H_
#define SFX_ARCHIVE_EXT_RECORDS_H_

#include <cstddef>
#include <cstdint>

#include "archive/member_header.h"

namespace sfx {

inline constexpr uint8_t record_marker = 0xFE;
inline constexpr uint8_t record_end = 0;
inline constexpr uint8_t record_comment = 1;
inline constexpr uint8_t record_directory = 2;

struct ExtRecordHeader {
  static constexpr size_t size = 8;
  uint8_t raw[size];

  uint8_t marker() const { return raw[0]; }
  uint8_t type() const { return raw[1]; }
  uint16_t index() const { return load_le16(raw + 2); }
  uint32_t length() const { return load_le32(raw + 4); }

  void set_marker(uint8_t v) { raw[0] = v; }
  void set_type(uint8_t v) { raw[1] = v; }
  void set_index(uint16_t v) { store_le16(raw + 2, v); }
  void set_length(uint32_t v) { store_le32(raw + 4, v); }
};

struct ArchiveReader;

// Reads from reader.record_stream up to the next comment record; true when
// a comment is pending with the stream at its text.
bool read_ext_record(ArchiveReader& reader);
// Hands the pending comment's text to the report in pieces of at most
// in_buf_size - 1 bytes, then ends it. False after a read error (reported).
bool show_comment_text(ArchiveReader& reader);
// Advances reader.comment_counter; when the pending comment is due, shows
// its text and reads the next record.
void show_comment(ArchiveReader& reader);

}  // namespace sfx

#endif  // SFX_ARCHIVE_EXT_RECORDS_H_
