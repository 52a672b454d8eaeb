// Method 3: the member's data is itself a run-length coded stream. The
// decoder's state is the program's one RunExpander, whose rle_last carries
// over from one method 3 member to the next.
#ifndef SFX_CODECS_RLE_DECODER_H_
#define SFX_CODECS_RLE_DECODER_H_

#include <cstdint>

#include "format/run_expander.h"

namespace sfx {

void rle_init(RunExpander& rle);
// DecoderCall: consumes up to in_count bytes, writes up to out_count bytes,
// returns both counts; 1 when the member is complete.
uint8_t rle_decode(RunExpander& rle, const uint8_t* input, uint16_t& in_count, uint8_t* output,
                   uint16_t& out_count, uint8_t final);

}  // namespace sfx

#endif  // SFX_CODECS_RLE_DECODER_H_
