// Method 3 encoder: the run-length coding that the 0x90 rule expands.
#ifndef SFX_CODECS_RLE_ENCODER_H_
#define SFX_CODECS_RLE_ENCODER_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sfx {

// A run is coded as escapes once at least min_repeat (1 or more) copies
// follow its first byte; shorter runs stay literals. Method 3 and method 8's
// first stage use 2, so that a pair stays two literals.
std::vector<uint8_t> rle_encode(std::span<const uint8_t> data, size_t min_repeat = 2);

}  // namespace sfx

#endif  // SFX_CODECS_RLE_ENCODER_H_
