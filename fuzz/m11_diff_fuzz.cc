// Differential fuzz target for method 11: the fast decoder and the
// work-area one, each against the reference (tests/reference/m11_ref), call
// by call through the reference driver, on arbitrary data split and given
// output space as fuzz_m11 splits it, and in one piece. Every call must take
// and write the same number of bytes, write the same bytes and give the same
// result. The state blocks and the fast area start filled as fuzz_m11 fills
// the state block, as an earlier member would leave them; the work-area
// decoder's state block is the format's part of the state alone.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "codecs/m11/decoder.h"
#include "codecs/m11/work_area_decoder.h"
#include "codecs/work_area.h"
#include "decoder_fuzz.h"
#include "reference/lockstep.h"
#include "reference/m11_ref.h"

namespace {

constexpr uint16_t m11_min_out = 256;

void compare(const uint8_t* data, size_t size, const sfx::fuzz::Plan& plan, uint8_t fill,
             bool work_area) {
  const size_t state_bytes = work_area ? sfx::m11_work_area_state_bytes : sfx::work_area_bytes;
  std::unique_ptr<uint8_t[]> state(new uint8_t[state_bytes]);
  std::unique_ptr<uint8_t[]> fast(new uint8_t[sfx::fast_area_bytes]);
  std::unique_ptr<uint8_t[]> ref_state(new uint8_t[sfx::work_area_bytes]);
  std::memset(state.get(), fill, state_bytes);
  std::memset(fast.get(), fill, sfx::fast_area_bytes);
  std::memset(ref_state.get(), fill, sfx::work_area_bytes);
  if (work_area)
    sfx::m11_work_area_init(state.get());
  else
    sfx::m11_init(state.get(), fast.get());
  sfx::ref::m11_init(ref_state.get());
  const sfx::ref::LockstepOutcome r = sfx::ref::run_lockstep(
      sfx::StateBlockDecoder{work_area ? sfx::m11_work_area_decode : sfx::m11_decode, state.get()},
      sfx::StateBlockDecoder{sfx::ref::m11_decode, ref_state.get()}, {data, size}, plan, plan.chunk,
      sfx::fuzz::driver_out_max, sfx::DriveLimits{sfx::fuzz::output_cap, sfx::fuzz::call_cap});
  if (r.same) return;
  const sfx::DecoderCallRecord& a = r.decoder.last_call;
  const sfx::DecoderCallRecord& b = r.reference.last_call;
  std::fprintf(stderr,
               "m11 diff (%s): %s differ at call %llu (offered %u in, %u out, final %u): "
               "decoder %u, %u, %u (%s); reference %u, %u, %u (%s)\n",
               work_area ? "work area" : "fast", r.what, static_cast<unsigned long long>(r.call),
               b.offered_in, b.offered_out, b.final, a.in_count, a.out_count, a.returned,
               sfx::drive_status_text(r.decoder.status), b.in_count, b.out_count, b.returned,
               sfx::drive_status_text(r.reference.status));
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sfx::fuzz::Setup setup;
  if (!sfx::fuzz::read_setup(m11_min_out, data, size, setup)) return 0;
  for (const bool work_area : {false, true}) {
    compare(data, size, setup.split, setup.fill, work_area);
    compare(data, size, sfx::fuzz::Plan{}, setup.fill, work_area);
  }
  return 0;
}
