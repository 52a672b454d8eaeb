// Fuzz target for the method 10 decoder: arbitrary bit streams, split into
// chunks and output spaces down to one byte, against the one-piece run.
// SFX_M10_SCAN=scalar|avx2 runs it with that scan, as it runs the test
// build of the stub (codecs/variant_forcing.h).
#include "codecs/m10/decoder.h"
#include "codecs/variant_forcing.h"
#include "decoder_fuzz.h"

namespace {

void init(void* state, uint8_t) { sfx::m10_init(state); }

const sfx::fuzz::DecoderUnderTest m10 = {sfx::m10_state_bytes, 1, init, sfx::m10_decode};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sfx::force_variants_from_environment();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return sfx::fuzz::fuzz_decoder(m10, data, size);
}
