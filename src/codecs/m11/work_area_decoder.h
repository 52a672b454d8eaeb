// Method 11 in the work area alone: the decoder for a host with no memory
// beside the work area (the DOS program). Its whole state, the 8192-byte
// history window included, is M11State up to fill_bits
// (m11_work_area_state_bytes), and it runs only a careful loop: the code
// table walked a bit at a time, matches copied byte by byte from the window
// and this call's output, the window brought up to date once per call. Call
// by call it takes, writes and returns what m11_decode does; the two never
// share a member.
#ifndef SFX_CODECS_M11_WORK_AREA_DECODER_H_
#define SFX_CODECS_M11_WORK_AREA_DECODER_H_

#include <cstddef>
#include <cstdint>

#include "codecs/m11/state.h"

namespace sfx {

// The state block must hold at least this: M11State without the fast
// decoder's fields.
inline constexpr uint16_t m11_work_area_state_bytes = offsetof(M11State, fill_bits) + 1;

// As m11_init, without fast-path memory.
void m11_work_area_init(void* state);
// DecoderCall (see format/methods.h), as m11_decode: out_count must be at
// least 256 on every call. Writes nothing of the output space past the
// bytes it reports written.
uint8_t m11_work_area_decode(const uint8_t* input, uint16_t& in_count, uint8_t* output,
                             uint16_t& out_count, void* state, uint8_t final);

}  // namespace sfx

#endif  // SFX_CODECS_M11_WORK_AREA_DECODER_H_
