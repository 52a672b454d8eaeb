// The LZW code stream of methods 8 and 9, for the decoder and the encoder.
// Codes go least significant bit first, 9 bits wide after a clear and one
// bit wider each time the table outgrows the width, up to the member's
// width_max (13 at most). They are packed in groups of 8 codes, which fill
// exactly `width` bytes; a new width or a clear ends a group early, and the
// rest of that group is padding.
#ifndef SFX_FORMAT_LZW_FORMAT_H_
#define SFX_FORMAT_LZW_FORMAT_H_

namespace sfx {

inline constexpr unsigned lzw_clear_code = 256;
inline constexpr unsigned lzw_first_width = 9;
inline constexpr unsigned lzw_widest = 13;
inline constexpr unsigned lzw_table_size = 1u << lzw_widest;  // entries for the widest codes
inline constexpr unsigned lzw_codes_per_group = 8;

// After a clear the next entry is 256, the clear code's own number: the
// first code defines it, and no code can refer to it, so an encoder's first
// string after a clear gets 257.
inline constexpr unsigned lzw_entry_after_clear = lzw_clear_code;

// Bytes of a whole group of codes `width` bits wide.
inline constexpr unsigned lzw_group_bytes(unsigned width) {
  return lzw_codes_per_group * width / 8;
}

// The largest entry of a width: defining the next one widens the codes. At
// width_max it is 2^width_max, the table's size, which no entry reaches.
inline constexpr unsigned lzw_max_code(unsigned width, unsigned width_max) {
  return width == width_max ? 1u << width_max : (1u << width) - 1;
}
// After a clear: 511, also when width_max is 9 (the codes then still widen
// to 10 bits once entry 511 is defined).
inline constexpr unsigned lzw_max_code_after_clear = (1u << lzw_first_width) - 1;

}  // namespace sfx

#endif  // SFX_FORMAT_LZW_FORMAT_H_
