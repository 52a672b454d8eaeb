// Method 11 encoder: LZ77 into the 8192-byte history, a prefix code of the
// member's own for literals, the end symbol and match lengths.
#ifndef SFX_CODECS_M11_ENCODER_H_
#define SFX_CODECS_M11_ENCODER_H_

#include <cstdint>
#include <span>
#include <vector>

#include "util/parallel_for.h"

namespace sfx {

// The member data of `data`. Its blocks are parsed through `parallel` when
// one is given; the output does not depend on it.
std::vector<uint8_t> m11_encode(std::span<const uint8_t> data,
                                const ParallelFor* parallel = nullptr);

}  // namespace sfx

#endif  // SFX_CODECS_M11_ENCODER_H_
