// The 29-byte member header that precedes every member's data, the end
// marker 0x1A 0x00, and the reader that walks them with resynchronisation.
// The layout is shared with the builder, which writes the same records.
#ifndef SFX_ARCHIVE_MEMBER_HEADER_H_
#define SFX_ARCHIVE_MEMBER_HEADER_H_

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "util/coding.h"

namespace sfx {

inline constexpr uint8_t header_marker = 0x1A;
inline constexpr uint8_t highest_method = 11;
inline constexpr uint32_t max_osize = 30081023;  // upper 16 bits at most 0x1CA

// The header exactly as stored; fields are read through accessors so that
// a short read leaves the cleared bytes in place.
struct MemberHeader {
  static constexpr size_t size = 29;
  static constexpr size_t name_size = 13;
  uint8_t raw[size];

  uint8_t marker() const { return raw[0]; }
  uint8_t method() const { return raw[1]; }
  const uint8_t* name() const { return raw + 2; }  // 13 bytes, NUL-terminated when well-formed
  // Up to the NUL, never beyond the 13 bytes of the field.
  size_t name_length() const {
    size_t n = 0;
    while (n < name_size && name()[n] != 0) ++n;
    return n;
  }
  uint32_t csize() const { return load_le32(raw + 15); }
  uint16_t date() const { return load_le16(raw + 19); }
  uint16_t time() const { return load_le16(raw + 21); }
  uint16_t crc() const { return load_le16(raw + 23); }
  uint32_t osize() const { return load_le32(raw + 25); }

  void set_marker(uint8_t v) { raw[0] = v; }
  void set_method(uint8_t v) { raw[1] = v; }
  uint8_t* mutable_name() { return raw + 2; }
  void set_csize(uint32_t v) { store_le32(raw + 15, v); }
  void set_date(uint16_t v) { store_le16(raw + 19, v); }
  void set_time(uint16_t v) { store_le16(raw + 21, v); }
  void set_crc(uint16_t v) { store_le16(raw + 23, v); }
  void set_osize(uint32_t v) { store_le32(raw + 25, v); }
};

struct ArchiveReader;

// Tests reader.current_header: marker, method range, csize and osize limits.
bool header_is_valid(const ArchiveReader& reader);
// marker 0x00, every other byte 0xFF.
void clear_header(ArchiveReader& reader);
// Reads the header at the handle's position into reader.current_header,
// resynchronising over damage. True for a member header (method 1..11),
// false at the end marker, the end of the file or a reported read error.
bool read_member_header(ArchiveReader& reader, Handle handle);
// The position right behind the data of the member whose header was read
// last: header_pos is one past its marker, and a header is 29 bytes long.
uint32_t member_end_position(const ArchiveReader& reader);

}  // namespace sfx

#endif  // SFX_ARCHIVE_MEMBER_HEADER_H_
