// Fuzz target for the method 3 decoder: arbitrary run-length streams, split
// into chunks and output spaces down to one byte, against the one-piece run.
#include "decoder_fuzz.h"
#include "codecs/rle/decoder.h"

namespace {

void init(void* state, uint8_t param) {
  auto* rle = static_cast<sfx::RunExpander*>(state);
  rle->rle_last = param;  // carried over from an earlier method 3 member
  sfx::rle_init(*rle);
}

uint8_t decode(const uint8_t* in, uint16_t& ic, uint8_t* out, uint16_t& oc, void* state,
               uint8_t final) {
  return sfx::rle_decode(*static_cast<sfx::RunExpander*>(state), in, ic, out, oc, final);
}

const sfx::fuzz::DecoderUnderTest rle = {sizeof(sfx::RunExpander), 1, init, decode};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return sfx::fuzz::fuzz_decoder(rle, data, size);
}
