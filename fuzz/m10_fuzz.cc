// Fuzz target for the method 10 decoder: arbitrary bit streams, split into
// chunks and output spaces down to one byte, against the one-piece run.
// SFX_M10_SCAN=scalar|avx2 runs it with that scan, as the stub's process
// entry does.
#include <cstdlib>

#include "decoder_fuzz.h"
#include "codecs/m10/decoder.h"
#include "codecs/m10/scan.h"

namespace {

void init(void* state, uint8_t) { sfx::m10_init(state); }

const sfx::fuzz::DecoderUnderTest m10 = {sfx::m10_state_bytes, 1, init, sfx::m10_decode};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* variant = std::getenv("SFX_M10_SCAN")) sfx::m10_scan_force(variant);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return sfx::fuzz::fuzz_decoder(m10, data, size);
}
