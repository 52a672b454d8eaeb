// The 29-byte member header that precedes every member's data, the end
// marker behind the last member, and the test of a header's fields. The
// stub's reader (archive/member_header.h), the builder and the tools all
// take the layout and its limits from here.
#ifndef SFX_FORMAT_MEMBER_HEADER_H_
#define SFX_FORMAT_MEMBER_HEADER_H_

#include <cstddef>
#include <cstdint>

#include "util/coding.h"

namespace sfx {

inline constexpr uint8_t header_marker = 0x1A;
// The end marker is the header marker followed by method 0: two bytes, and
// nothing behind them belongs to the header.
inline constexpr uint8_t end_marker_method = 0;
inline constexpr size_t end_marker_size = 2;
// Method numbers 1 to highest_method make a valid header, whether or not a
// program has a decoder for the method.
inline constexpr uint8_t highest_method = 11;
inline constexpr uint32_t max_csize = 0x7FFFFFFF;  // the top bit set is no valid header
inline constexpr uint32_t max_osize = 30081023;    // upper 16 bits at most 0x1CA
// An 8.3 name and its NUL, as the header and the stub's configuration block
// hold one.
inline constexpr size_t dos_name_size = 13;

// The header exactly as stored; fields are read through accessors so that
// a short read leaves the cleared bytes in place.
struct MemberHeader {
  static constexpr size_t size = 29;
  static constexpr size_t name_size = dos_name_size;
  uint8_t raw[size];

  uint8_t marker() const { return raw[0]; }
  uint8_t method() const { return raw[1]; }
  bool is_end_marker() const { return method() == end_marker_method; }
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

// Whether a header starts with these two bytes: the marker, then a method
// number up to highest_method (the end marker's 0 included).
constexpr bool header_starts(uint8_t marker, uint8_t method) {
  return marker == header_marker && method <= highest_method;
}

// The test of a header's fields: it starts as above and, unless it is the
// end marker (whose other bytes are not looked at), its csize and osize are
// within their limits.
inline bool header_is_valid(const MemberHeader& h) {
  if (!header_starts(h.marker(), h.method())) return false;
  if (h.is_end_marker()) return true;
  return h.csize() <= max_csize && h.osize() <= max_osize;
}

}  // namespace sfx

#endif  // SFX_FORMAT_MEMBER_HEADER_H_
