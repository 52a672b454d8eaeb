// Method 10: an adaptive dictionary coder of the LZW family with 7935
// entries recycled by age, code widths from 1 to 13 bits, flagged and plain
// modes chosen from the last 500 symbols, and a run-length stage on the
// decoded bytes. All state lives in M10State, which is the work area; its
// size sizes the work area for every decoder.
#ifndef SFX_CODECS_M10_DECODER_H_
#define SFX_CODECS_M10_DECODER_H_

#include <cstdint>

namespace sfx {

inline constexpr uint16_t m10_state_bytes = 40214;

// Bytes of the state block; the work area is at least this large.
uint16_t m10_state_size();
// Makes the state block valid for a new member, whatever it held before.
void m10_init(void* state);
// DecoderCall: see format/methods.h for the protocol.
uint8_t m10_decode(const uint8_t* input, uint16_t& in_count, uint8_t* output, uint16_t& out_count,
                   void* state, uint8_t final);

}  // namespace sfx

#endif  // SFX_CODECS_M10_DECODER_H_
