// Differential fuzz target for method 10: the decoder against its reference
// (tests/reference/m10_ref), call by call through the reference driver, on
// arbitrary data split and given output space as fuzz_m10 splits it, and in
// one piece. Every call must take and write the same number of bytes, write
// the same bytes and give the same result. Both state blocks start filled
// as fuzz_m10 fills the state block, as an earlier member would leave them.
// SFX_M10_SCAN=scalar|avx2 runs it with that scan, as it runs the test
// build of the stub (codecs/variant_forcing.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "codecs/m10/decoder.h"
#include "codecs/variant_forcing.h"
#include "decoder_fuzz.h"
#include "reference/lockstep.h"
#include "reference/m10_ref.h"

namespace {

void compare(const uint8_t* data, size_t size, const sfx::fuzz::Plan& plan, uint8_t fill) {
  std::unique_ptr<uint8_t[]> state(new uint8_t[sfx::m10_state_bytes]);
  std::unique_ptr<uint8_t[]> ref_state(new uint8_t[sfx::m10_state_bytes]);
  std::memset(state.get(), fill, sfx::m10_state_bytes);
  std::memset(ref_state.get(), fill, sfx::m10_state_bytes);
  sfx::m10_init(state.get());
  sfx::ref::m10_init(ref_state.get());
  const sfx::ref::LockstepOutcome r = sfx::ref::run_lockstep(
      sfx::StateBlockDecoder{sfx::m10_decode, state.get()},
      sfx::StateBlockDecoder{sfx::ref::m10_decode, ref_state.get()}, {data, size}, plan, plan.chunk,
      sfx::fuzz::driver_out_max, sfx::DriveLimits{sfx::fuzz::output_cap, sfx::fuzz::call_cap});
  if (r.same) return;
  const sfx::DecoderCallRecord& a = r.decoder.last_call;
  const sfx::DecoderCallRecord& b = r.reference.last_call;
  std::fprintf(stderr,
               "m10 diff (%s scan): %s differ at call %llu (offered %u in, %u out, final %u): "
               "decoder %u, %u, %u (%s); reference %u, %u, %u (%s)\n",
               sfx::m10_scan_variants::set.active_variant().name, r.what,
               static_cast<unsigned long long>(r.call), b.offered_in, b.offered_out, b.final,
               a.in_count, a.out_count, a.returned, sfx::drive_status_text(r.decoder.status),
               b.in_count, b.out_count, b.returned, sfx::drive_status_text(r.reference.status));
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sfx::force_variants_from_environment();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sfx::fuzz::Setup setup;
  if (!sfx::fuzz::read_setup(1, data, size, setup)) return 0;
  compare(data, size, setup.split, setup.fill);
  compare(data, size, sfx::fuzz::Plan{}, setup.fill);
  return 0;
}
