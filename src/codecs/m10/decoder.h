// Method 10: an adaptive dictionary coder of the LZW family with 7935
// entries recycled by age, code widths from 1 to 13 bits, flagged and plain
// modes chosen from the last 500 symbols, and a run-length stage on the
// decoded bytes. The state lives in M10State at the start of the work area
// (codecs/m10/state.h); its size sizes the work area for every decoder. This
// decoder keeps the dictionary in m10_fast_bytes of fast-path memory, one
// 32-bit word a code; codecs/m10/work_area_decoder.h is the one that keeps
// it in the work area.
#ifndef SFX_CODECS_M10_DECODER_H_
#define SFX_CODECS_M10_DECODER_H_

#include <cstddef>
#include <cstdint>

namespace sfx {

inline constexpr uint16_t m10_state_bytes = 40214;
// The fast-path memory of the dictionary: a word and an age for each code,
// literals included.
inline constexpr size_t m10_fast_bytes = 40968;

// Bytes of the state block; the work area is at least this large.
inline uint16_t m10_state_size() { return m10_state_bytes; }
// Makes the state block valid for a new member, whatever it and the
// fast-path memory held before. fast_area: m10_fast_bytes of memory, 4-byte
// aligned, kept for the member's calls.
void m10_init(void* state, uint8_t* fast_area);
// DecoderCall: see format/methods.h for the protocol.
uint8_t m10_decode(const uint8_t* input, uint16_t& in_count, uint8_t* output, uint16_t& out_count,
                   void* state, uint8_t final);

// For the tests: entry e's prefix, suffix and age (1 to 7935, once made).
struct M10EntryView {
  int prefix;
  unsigned suffix, age;
};
M10EntryView m10_entry(const void* state, unsigned e);

}  // namespace sfx

#endif  // SFX_CODECS_M10_DECODER_H_
