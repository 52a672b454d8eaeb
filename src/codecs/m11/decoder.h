// Method 11: a history coder. The member starts with its own code table
// (literals, the end symbol and match lengths); each match carries a distance
// in a fixed 64-value prefix code plus low bits whose number grows with the
// output so far, into an 8192-byte history that starts as spaces. The state
// lives in M11State at the start of the caller's work area; the history in
// m11_fast_bytes of fast-path memory that init is handed (codecs/m11/state.h).
#ifndef SFX_CODECS_M11_DECODER_H_
#define SFX_CODECS_M11_DECODER_H_

#include <cstddef>
#include <cstdint>

#include "codecs/m11/state.h"

namespace sfx {

// Bytes of M11State; it lies at the start of the work area.
inline constexpr uint16_t m11_state_bytes = sizeof(M11State);
// Fast-path memory the decoder keeps its history in, from init to the
// member's last call.
inline constexpr size_t m11_fast_bytes = 65536;

// fast_area: m11_fast_bytes of memory, kept for the member's calls.
void m11_init(void* state, uint8_t* fast_area);
// DecoderCall: see format/methods.h for the protocol. out_count must
// be at least 256 on every call.
uint8_t m11_decode(const uint8_t* input, uint16_t& in_count, uint8_t* output, uint16_t& out_count,
                   void* state, uint8_t final);

}  // namespace sfx

#endif  // SFX_CODECS_M11_DECODER_H_
