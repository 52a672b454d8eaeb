// The method 10 decoder as it was before its fast loop: a resumable state
// machine that reads one symbol at a time, expands it onto the stack, writes
// it byte by byte through the run-length stage and scans the ages entry by
// entry. The tests and the differential fuzz target hold the fast decoder
// to it call for call; it is not linked into the stub.
#ifndef SFX_TESTS_REFERENCE_M10_REF_H_
#define SFX_TESTS_REFERENCE_M10_REF_H_

#include <cstdint>

namespace sfx::ref {

// The same state block as the fast decoder's (codecs/m10/decoder.h).
void m10_init(void* state);
uint8_t m10_decode(const uint8_t* input, uint16_t& in_count, uint8_t* output, uint16_t& out_count,
                   void* state, uint8_t final);

}  // namespace sfx::ref

#endif  // SFX_TESTS_REFERENCE_M10_REF_H_
