// The method 11 decoder as it was before its fast rewrite, kept as the
// reference that the tests and the differential fuzz target hold the
// decoder to: call by call, the same bytes taken, the same bytes written,
// the same end. Its state block holds the 8192-byte history as well; it is
// never linked into the stub.
#ifndef SFX_TESTS_REFERENCE_M11_REF_H_
#define SFX_TESTS_REFERENCE_M11_REF_H_

#include <cstdint>

namespace sfx::ref {

// Bytes of the reference decoder's state block.
inline constexpr uint16_t m11_state_bytes = 9464;

void m11_init(void* state);
// DecoderCall: see stub/extract.h. out_count must be at least 256.
uint8_t m11_decode(const uint8_t* input, uint16_t& in_count, uint8_t* output, uint16_t& out_count,
                   void* state, uint8_t final);

}  // namespace sfx::ref

#endif  // SFX_TESTS_REFERENCE_M11_REF_H_
