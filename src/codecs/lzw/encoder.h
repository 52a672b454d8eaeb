// Methods 8 and 9 encoders: the LZW code stream (9 bits up to width_max,
// groups, clear codes), and method 8's whole member data: the width byte in
// front of the LZW stream of the run-length coded input.
#ifndef SFX_CODECS_LZW_ENCODER_H_
#define SFX_CODECS_LZW_ENCODER_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sfx {

// What an encoding did, for tests and the benchmark.
struct LzwEncodeStats {
  size_t codes = 0;   // codes written, clear codes included
  size_t clears = 0;  // clear codes written
};

// The code stream alone. width_max is 9 to 13 (values outside are clamped).
// A clear code is written when the table is full and the compression ratio
// since the last clear stops improving.
std::vector<uint8_t> lzw_encode(std::span<const uint8_t> data, uint16_t width_max,
                                LzwEncodeStats* stats = nullptr);
// Method 8 member data: the width byte, then the code stream of the
// run-length coded data.
std::vector<uint8_t> method8_encode(std::span<const uint8_t> data, uint16_t width_max);
inline std::vector<uint8_t> method9_encode(std::span<const uint8_t> data) {
  return lzw_encode(data, 13);
}

}  // namespace sfx

#endif  // SFX_CODECS_LZW_ENCODER_H_
