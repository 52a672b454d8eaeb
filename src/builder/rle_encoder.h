// Method 3 encoder: the run-length coding that the 0x90 rule expands.
#ifndef SFX_BUILDER_RLE_ENCODER_H_
#define SFX_BUILDER_RLE_ENCODER_H_

#include <cstdint>
#include <span>
#include <vector>

namespace sfx {

std::vector<uint8_t> rle_encode(std::span<const uint8_t> data);

}  // namespace sfx

#endif  // SFX_BUILDER_RLE_ENCODER_H_
