// Methods 8 and 9 in the work area alone: the decoder for a host with no
// memory beside the work area (the DOS program). It keeps its whole state in
// LzwState up to width_max (lzw_work_area_state_bytes, the format's memory
// plan) and runs only a careful loop: each code's string is walked along its
// prefix chain onto the stack and popped to the output. Call by call it
// consumes, produces and returns what lzw_decode does; the two never share a
// member.
#ifndef SFX_CODECS_LZW_WORK_AREA_DECODER_H_
#define SFX_CODECS_LZW_WORK_AREA_DECODER_H_

#include <cstddef>
#include <cstdint>

#include "codecs/lzw/state.h"

namespace sfx {

// The state block must hold at least this: LzwState without the fast
// path's fields.
inline constexpr uint16_t lzw_work_area_state_bytes = offsetof(LzwState, fast);

// As lzw_init, without fast-path memory.
void lzw_work_area_init(void* state, uint16_t width_max, uint8_t run_flag);
// DecoderCall (see format/methods.h), as lzw_decode. Writes nothing of the
// output space past the bytes it reports produced.
uint8_t lzw_work_area_decode(const uint8_t* input, uint16_t& in_count, uint8_t* output,
                             uint16_t& out_count, void* state, uint8_t final);

}  // namespace sfx

#endif  // SFX_CODECS_LZW_WORK_AREA_DECODER_H_
