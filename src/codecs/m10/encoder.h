// Method 10 encoder: mirrors the decoder's model step for step.
#ifndef SFX_CODECS_M10_ENCODER_H_
#define SFX_CODECS_M10_ENCODER_H_

#include <cstdint>
#include <span>
#include <vector>

namespace sfx {

std::vector<uint8_t> m10_encode(std::span<const uint8_t> data);

}  // namespace sfx

#endif  // SFX_CODECS_M10_ENCODER_H_
