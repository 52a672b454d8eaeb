// Little-endian loads and stores of 16- and 32-bit fields, as the archive's
// records and the stub's configuration block hold them, and the saturating
// position arithmetic used on sizes read from an archive.
#ifndef SFX_UTIL_CODING_H_
#define SFX_UTIL_CODING_H_

#include <cstdint>

namespace sfx {

inline uint16_t load_le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t load_le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline void store_le16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void store_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// a + b, held at 0xFFFFFFFF: a position computed from a size in the archive
// must never wrap around to an earlier place in the file.
inline uint32_t add_saturated(uint32_t a, uint64_t b) {
  const uint64_t sum = a + b;
  return sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(sum);
}

}  // namespace sfx

#endif  // SFX_UTIL_CODING_H_
