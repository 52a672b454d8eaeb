// The methods 8 and 9 decoder as it was before its fast path: prefix chains
// walked onto a stack for every code. Kept as the reference that the
// differential fuzz target and the tests hold the current decoder to; it is
// not linked into the stub.
#ifndef SFX_TESTS_REFERENCE_LZW_REF_H_
#define SFX_TESTS_REFERENCE_LZW_REF_H_

#include <cstdint>

namespace sfx::ref {

// Bytes of its state block, 32824.
uint16_t lzw_state_size();
// Starts a member: method 8 passes its width byte and run_flag 1, method 9
// passes 13 and 0. A width_max above 13 is treated as 13.
void lzw_init(void* state, uint16_t width_max, uint8_t run_flag);
// DecoderCall (see stub/extract.h). Between calls the decoder refers to
// its unconsumed input, which must stay in place as the protocol promises.
// Data that cannot be decoded ends the member: the call returns 1. Bytes of
// the output space past those reported produced may have been scribbled on.
uint8_t lzw_decode(const uint8_t* input, uint16_t& in_count, uint8_t* output, uint16_t& out_count,
                   void* state, uint8_t final);

}  // namespace sfx::ref

#endif  // SFX_TESTS_REFERENCE_LZW_REF_H_
