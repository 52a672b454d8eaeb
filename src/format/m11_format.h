// Method 11's format facts, for the decoder and the encoder. A member is its
// code table (N 16-bit little-endian, W, then N entries of W bits), then
// codes: literals 0-255, the end symbol 256 and matches of length L as
// symbol L + 254. A match's distance D is D - 1 = P << nb | low bits, with P
// in the fixed prefix code below and nb growing with the position.
#ifndef SFX_FORMAT_M11_FORMAT_H_
#define SFX_FORMAT_M11_FORMAT_H_

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace sfx {

inline constexpr size_t m11_window_size = 8192;
inline constexpr uint8_t m11_window_fill = 0x20;  // the history starts as spaces
inline constexpr unsigned m11_start_position = 60;
inline constexpr unsigned m11_max_entries = 629;     // N
inline constexpr unsigned m11_max_entry_width = 16;  // W

inline constexpr unsigned m11_end_symbol = 256;
inline constexpr unsigned m11_last_symbol = 509;
inline constexpr unsigned m11_match_symbol(unsigned length) { return length + 254; }
inline constexpr unsigned m11_match_length(unsigned symbol) { return symbol - 254; }
inline constexpr unsigned m11_min_match = m11_match_length(m11_end_symbol + 1);
inline constexpr unsigned m11_max_match = m11_match_length(m11_last_symbol);

// The distance prefix code: P's code (first stream bit lowest) and length.
inline constexpr unsigned m11_prefix_count = 64;
inline constexpr uint8_t m11_prefix_codes[m11_prefix_count] = {
    0x00, 0x02, 0x04, 0x0C, 0x01, 0x06, 0x0A, 0x0E, 0x11, 0x16, 0x1A, 0x1E, 0x05, 0x09, 0x0D, 0x15,
    0x19, 0x1D, 0x25, 0x29, 0x2D, 0x35, 0x39, 0x3D, 0x03, 0x07, 0x0B, 0x13, 0x17, 0x1B, 0x23, 0x27,
    0x2B, 0x33, 0x37, 0x3B, 0x43, 0x47, 0x4B, 0x53, 0x57, 0x5B, 0x63, 0x67, 0x6B, 0x73, 0x77, 0x7B,
    0x0F, 0x1F, 0x2F, 0x3F, 0x4F, 0x5F, 0x6F, 0x7F, 0x8F, 0x9F, 0xAF, 0xBF, 0xCF, 0xDF, 0xEF, 0xFF,
};
inline constexpr uint8_t m11_prefix_lengths[m11_prefix_count] = {
    3, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
};
inline constexpr unsigned m11_longest_prefix = 8;

// For each 8 stream bits (first bit lowest), how many prefix codes they
// begin with: exactly one each in a complete prefix-free code.
constexpr std::array<uint8_t, 256> m11_prefix_code_hits() {
  std::array<uint8_t, 256> hits{};
  for (unsigned p = 0; p < m11_prefix_count; ++p) {
    const unsigned step = 1u << m11_prefix_lengths[p];
    for (unsigned i = m11_prefix_codes[p]; i < 256; i += step) ++hits[i];
  }
  return hits;
}

constexpr bool m11_prefix_code_is_complete() {
  for (unsigned p = 0; p < m11_prefix_count; ++p) {
    if (m11_prefix_lengths[p] > m11_longest_prefix) return false;
    if (m11_prefix_codes[p] >> m11_prefix_lengths[p] != 0) return false;  // longer than its length
  }
  for (uint8_t h : m11_prefix_code_hits())
    if (h != 1) return false;
  return true;
}
static_assert(m11_prefix_code_is_complete(),
              "the distance prefix code is complete and prefix-free");

// The decoder's table: the P whose code begins the 8 stream bits i.
constexpr std::array<uint8_t, 256> m11_make_prefix_lookup() {
  std::array<uint8_t, 256> lookup{};
  for (unsigned p = 0; p < m11_prefix_count; ++p) {
    const unsigned step = 1u << m11_prefix_lengths[p];
    for (unsigned i = m11_prefix_codes[p]; i < 256; i += step) lookup[i] = static_cast<uint8_t>(p);
  }
  return lookup;
}
inline constexpr std::array<uint8_t, 256> m11_prefix_lookup = m11_make_prefix_lookup();

// Low distance bits at a position (60 + bytes produced so far): one less
// than the significant bits of position / 32, within 0 to 7.
inline unsigned m11_low_bit_count(size_t position) {
  const size_t q = position >> 5;
  if (q >= 128) return 7;
  const unsigned w = static_cast<unsigned>(std::bit_width(q));
  return w == 0 ? 0 : w - 1;
}

}  // namespace sfx

#endif  // SFX_FORMAT_M11_FORMAT_H_
