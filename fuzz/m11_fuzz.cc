// Fuzz target for the method 11 decoder: arbitrary code tables and code
// streams, split into chunks and output spaces down to the 256 bytes the
// decoder needs, against the one-piece run. The state block is the whole
// work area, as the driver hands it over.
#include "decoder_fuzz.h"
#include "codecs/m11/decoder.h"
#include "codecs/work_area.h"

namespace {

// The fast area, as the frame sets it up once for the whole run.
uint8_t* const fast_area = new uint8_t[sfx::fast_area_bytes]();

void init(void* state, uint8_t) { sfx::m11_init(state, fast_area); }

const sfx::fuzz::DecoderUnderTest m11 = {sfx::work_area_bytes, 256, init, sfx::m11_decode};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return sfx::fuzz::fuzz_decoder(m11, data, size);
}
