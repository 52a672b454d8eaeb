// The extended records behind the end marker: each an 8-byte header (the
// marker 0xFE, a type, the number of the member it belongs to and the length
// of its body) and the body. The stub's reader (archive/ext_records.h) and
// the builder take the layout and the types from here.
#ifndef SFX_FORMAT_EXT_RECORD_H_
#define SFX_FORMAT_EXT_RECORD_H_

#include <cstddef>
#include <cstdint>

#include "util/coding.h"

namespace sfx {

inline constexpr uint8_t record_marker = 0xFE;
// The types: the end record (the marker and type 0, two bytes, after the
// last record), a comment, and a member's directory.
inline constexpr uint8_t record_end = 0;
inline constexpr uint8_t record_comment = 1;
inline constexpr uint8_t record_directory = 2;
inline constexpr size_t end_record_size = 2;
// A record's index: 0 for the archive, n for member n. The reader takes
// 0xFFFF for "no record", so no member beyond 65534 can carry one.
inline constexpr uint16_t no_record_index = 0xFFFF;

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

}  // namespace sfx

#endif  // SFX_FORMAT_EXT_RECORD_H_
