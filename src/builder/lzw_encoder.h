// Methods 8 and 9 encoders: the LZW code stream (9 bits up to width_max,
// groups, clear codes), and method 8's whole member data: the width byte in
// front of the LZW stream of the run-length coded input.
#ifndef SFX_BUILDER_LZW_ENCODER_H_
#define SFX_BUILDER_LZW_ENCODER_H_

#include <cstdint>
#include <span>
#include <vector>

namespace sfx {

std::vector<uint8_t> lzw_encode(std::span<const uint8_t> data, uint16_t width_max);
std::vector<uint8_t> method8_encode(std::span<const uint8_t> data, uint16_t width_max);
inline std::vector<uint8_t> method9_encode(std::span<const uint8_t> data) {
  return lzw_encode(data, 13);
}

}  // namespace sfx

#endif  // SFX_BUILDER_LZW_ENCODER_H_
