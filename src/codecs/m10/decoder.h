// Method 10: an adaptive dictionary coder of the LZW family with 7935
// entries recycled by age, code widths from 1 to 13 bits, flagged and plain
// modes chosen from the last 500 symbols, and a run-length stage on the
// decoded bytes. The state lives in M10State, which is the work area; its
// size sizes the work area for every decoder. Where the host gives the
// decoders fast-path memory, the dictionary lives there instead, one 32-bit
// word a code (codecs/m10/decoder.cc); a build for a host without it
// (SFX_WORK_AREA_ONLY) keeps it in the work area.
#ifndef SFX_CODECS_M10_DECODER_H_
#define SFX_CODECS_M10_DECODER_H_

#include <cstddef>
#include <cstdint>

namespace sfx {

inline constexpr uint16_t m10_state_bytes = 40214;
// The fast-path memory the dictionary takes: a word and an age for each
// code, literals included.
#ifdef SFX_WORK_AREA_ONLY
inline constexpr size_t m10_fast_bytes = 0;
#else
inline constexpr size_t m10_fast_bytes = 40968;
#endif

// Bytes of the state block; the work area is at least this large.
uint16_t m10_state_size();
// Makes the state block valid for a new member, whatever it held before.
// fast_area: m10_fast_bytes of memory (4-byte aligned), kept for the
// member's calls; unused, and may be null, in a build without it.
void m10_init(void* state, uint8_t* fast_area);
// DecoderCall: see format/methods.h for the protocol.
uint8_t m10_decode(const uint8_t* input, uint16_t& in_count, uint8_t* output, uint16_t& out_count,
                   void* state, uint8_t final);

// For the tests: entry e's prefix, suffix and age (1 to 7935, once made),
// wherever the build keeps the dictionary.
struct M10EntryView {
  int prefix;
  unsigned suffix, age;
};
M10EntryView m10_entry(const void* state, unsigned e);

}  // namespace sfx

#endif  // SFX_CODECS_M10_DECODER_H_
