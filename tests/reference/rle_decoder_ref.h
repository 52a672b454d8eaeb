// The method 3 decoder as it was before its fast loop: every byte through
// RunExpander's run_put, literal stretches copied up to the next 0x90. Kept
// as the reference that the differential tests and fuzz target hold the
// current decoder to, call by call.
#ifndef SFX_TESTS_REFERENCE_RLE_DECODER_REF_H_
#define SFX_TESTS_REFERENCE_RLE_DECODER_REF_H_

#include <cstdint>

#include "format/run_expander.h"

namespace sfx::ref {

void rle_init(RunExpander& rle);
uint8_t rle_decode(RunExpander& rle, const uint8_t* input, uint16_t& in_count, uint8_t* output,
                   uint16_t& out_count, uint8_t final);

}  // namespace sfx::ref

#endif  // SFX_TESTS_REFERENCE_RLE_DECODER_REF_H_
