// Methods 8 and 9: LZW codes of growing width (9 bits up to width_max),
// clear code 256, codes packed least significant bit first into groups of
// code_width bytes. Method 8 passes the decoded bytes through a run-length
// stage. The state lives in LzwState at the start of the caller's work area;
// the fast path keeps a history of the decoded bytes and, for each code,
// where its string stands there, in lzw_fast_bytes of fast-path memory
// (codecs/lzw/state.h).
#ifndef SFX_CODECS_LZW_DECODER_H_
#define SFX_CODECS_LZW_DECODER_H_

#include <cstddef>
#include <cstdint>

#include "codecs/lzw/state.h"

namespace sfx {

// The work area must hold at least this.
inline constexpr uint16_t lzw_state_bytes = sizeof(LzwState);
// The fast-path memory.
inline constexpr size_t lzw_fast_bytes = sizeof(LzwFast);

// Starts a member: method 8 passes its width byte and run_flag 1, method 9
// passes 13 and 0. A width_max above 13 is treated as 13. `fast` is
// lzw_fast_bytes of memory that stays with the member until its last call;
// what it held before does not matter.
void lzw_init(void* state, uint8_t* fast, uint16_t width_max, uint8_t run_flag);
// DecoderCall (see format/methods.h). Between calls the decoder refers to
// its unconsumed input, which must stay in place as the protocol promises.
// Data that cannot be decoded ends the member: the call returns 1. Bytes of
// the output space past those reported produced may have been scribbled on.
uint8_t lzw_decode(const uint8_t* input, uint16_t& in_count, uint8_t* output, uint16_t& out_count,
                   void* state, uint8_t final);

}  // namespace sfx

#endif  // SFX_CODECS_LZW_DECODER_H_
