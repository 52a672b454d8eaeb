// Method 10 in the work area alone: the decoder for a host with no memory
// beside the work area (the DOS program). Its whole state, the dictionary
// included, is M10State as the format lays it out (m10_state_bytes). Call by
// call it takes, writes and returns what m10_decode does; the two never
// share a member.
#ifndef SFX_CODECS_M10_WORK_AREA_DECODER_H_
#define SFX_CODECS_M10_WORK_AREA_DECODER_H_

#include <cstdint>

#include "codecs/m10/decoder.h"

namespace sfx {

// As m10_init, without fast-path memory.
void m10_work_area_init(void* state);
// DecoderCall (see format/methods.h), as m10_decode.
uint8_t m10_work_area_decode(const uint8_t* input, uint16_t& in_count, uint8_t* output,
                             uint16_t& out_count, void* state, uint8_t final);

}  // namespace sfx

#endif  // SFX_CODECS_M10_WORK_AREA_DECODER_H_
