// Fuzz target for the LZW decoders, the fast one and the work-area one: the
// parameter byte picks method 9 (width 13, no run-length stage) or method 8
// with a width byte of 0 to 13, every width the driver lets through; output
// spaces go down to one byte. The fast decoder's runs share one fast-path
// memory, as the members of one stub run do; the work-area decoder's state
// block is the format's part of the state alone.
#include "codecs/lzw/decoder.h"
#include "codecs/lzw/work_area_decoder.h"
#include "decoder_fuzz.h"

namespace {

alignas(64) uint8_t fast[sfx::lzw_fast_bytes];

void init(void* state, uint8_t param) {
  if (param & 0x80)
    sfx::lzw_init(state, fast, 13, 0);
  else
    sfx::lzw_init(state, fast, static_cast<uint16_t>(param % 14), 1);
}

const sfx::fuzz::DecoderUnderTest lzw = {sfx::lzw_state_bytes, 1, init, sfx::lzw_decode};

void init_work_area(void* state, uint8_t param) {
  if (param & 0x80)
    sfx::lzw_work_area_init(state, 13, 0);
  else
    sfx::lzw_work_area_init(state, static_cast<uint16_t>(param % 14), 1);
}

const sfx::fuzz::DecoderUnderTest lzw_work_area = {sfx::lzw_work_area_state_bytes, 1,
                                                   init_work_area, sfx::lzw_work_area_decode};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sfx::fuzz::fuzz_decoder(lzw, data, size);
  return sfx::fuzz::fuzz_decoder(lzw_work_area, data, size);
}
