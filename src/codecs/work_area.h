// The decoders' shared state block. Every decoder keeps its state at the
// start of one work area; the frame allocates it in whole paragraphs of 16
// bytes, sized by the largest state, the method 10 decoder's.
#ifndef SFX_CODECS_WORK_AREA_H_
#define SFX_CODECS_WORK_AREA_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "codecs/lzw/decoder.h"
#include "codecs/m10/decoder.h"
#include "codecs/m11/decoder.h"

namespace sfx {

inline constexpr size_t work_area_paragraph = 16;
// The work area in bytes: the largest state block rounded up to whole paragraphs.
inline constexpr size_t work_area_bytes =
    (m10_state_bytes + work_area_paragraph - 1) / work_area_paragraph * work_area_paragraph;

// The decoders' fast-path memory beyond the work area: history rings, lookup
// tables and the like, set up once per run outside the memory plan and
// handed to every decoder call with the work area (DecoderContext). Each
// decoder that needs some says how much in its header; this is the largest.
inline constexpr size_t fast_area_bytes =
    std::max({size_t{64}, lzw_fast_bytes, m10_fast_bytes, m11_fast_bytes});

static_assert(lzw_state_bytes <= m10_state_bytes && m11_state_bytes <= m10_state_bytes,
              "the method 10 state is the largest and sizes the work area");

}  // namespace sfx

#endif  // SFX_CODECS_WORK_AREA_H_
