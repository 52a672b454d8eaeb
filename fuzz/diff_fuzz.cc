// Differential fuzz target, built once per decoder (fuzz_rle_diff,
// fuzz_lzw_diff, fuzz_m10_diff, fuzz_m11_diff; SFX_FUZZ_SUBJECT names it):
// the decoder held to its oracle call by call (tests/lockstep.h), on the
// member's data split into chunks and output spaces as the set-up bytes
// choose, which brings out the careful loop, and in one piece, which
// brings out the fast one. Each call's output must be the next bytes of
// the oracle's, and a member the decoder ends must be all of them. A
// method's work-area decoder is held to the oracle the same way. The set-up
// bytes are those of the split targets, whose inputs serve here too.
#include <cstdio>
#include <cstdlib>

#include "codecs/variant_forcing.h"
#include "decoder_subjects.h"
#include "lockstep.h"

namespace {

const sfx::fuzz::DecoderUnderTest& subject = sfx::fuzz::SFX_FUZZ_SUBJECT;

void hold(const sfx::fuzz::DecoderUnderTest& subject, std::span<const uint8_t> data,
          const sfx::oracle::Output& want, const sfx::testing::SplitPlan& plan,
          const sfx::fuzz::Setup& setup) {
  const sfx::fuzz::MemberUnderTest member(subject, setup.fill, setup.param);
  const sfx::testing::LockstepResult r =
      sfx::testing::hold_to_oracle(member.decoder(), data, want, plan);
  if (r.ok()) return;
  std::fprintf(stderr, "%s against its oracle: %s (chunks %s%u, spaces %u..%u, fill %02X)\n",
               subject.name, r.fault.c_str(), plan.vary_chunk ? "up to " : "of ", plan.chunk_max,
               plan.out_lo, plan.out_hi, setup.fill);
  std::abort();
}

}  // namespace

// SFX_CRC16 and SFX_M10_SCAN force the variants a run covers.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sfx::force_variants_from_environment();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sfx::fuzz::Setup setup;
  if (!sfx::fuzz::read_setup(subject.min_out, data, size, setup)) return 0;
  const std::span<const uint8_t> member(data, size);
  const sfx::oracle::Output want =
      subject.oracle(member, setup.param, sfx::testing::oracle_limit());
  for (const auto* d : {&subject, subject.work_area}) {
    if (d == nullptr) continue;
    hold(*d, member, want, setup.split, setup);
    hold(*d, member, want, sfx::testing::SplitPlan{}, setup);
  }
  return 0;
}
