// Fuzz target for the method 11 decoders, the fast one and the work-area
// one: arbitrary code tables and code streams, split into chunks and output
// spaces down to the 256 bytes the decoder needs, against the one-piece run.
// The fast decoder's state block is the whole work area, as the driver hands
// it over; the work-area decoder's the format's part of the state alone.
#include "codecs/m11/decoder.h"
#include "codecs/m11/work_area_decoder.h"
#include "codecs/work_area.h"
#include "decoder_fuzz.h"

namespace {

// The fast area, as the frame sets it up once for the whole run.
uint8_t* const fast_area = new uint8_t[sfx::fast_area_bytes]();

void init(void* state, uint8_t) { sfx::m11_init(state, fast_area); }

const sfx::fuzz::DecoderUnderTest m11 = {sfx::work_area_bytes, 256, init, sfx::m11_decode};
const sfx::fuzz::DecoderUnderTest m11_work_area = {
    sfx::m11_work_area_state_bytes, 256,
    [](void* state, uint8_t) { sfx::m11_work_area_init(state); }, sfx::m11_work_area_decode};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sfx::fuzz::fuzz_decoder(m11, data, size);
  return sfx::fuzz::fuzz_decoder(m11_work_area, data, size);
}
