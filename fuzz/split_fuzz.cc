// Split fuzz target, built once per decoder (fuzz_rle, fuzz_lzw, fuzz_m10,
// fuzz_m11; SFX_FUZZ_SUBJECT names it): the member's data split into chunks
// and output spaces as the set-up bytes choose, down to one byte (256 for
// method 11), against the one-piece run from the same state block. Both
// must produce the same bytes and end alike, whatever an earlier member
// left in the state, which no oracle can check. A method's work-area
// decoder must agree with the fast one call by call, on both splits, from a
// state block of the same fill.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codecs/variant_forcing.h"
#include "decoder_subjects.h"
#include "lockstep.h"

namespace {

const sfx::fuzz::DecoderUnderTest& subject = sfx::fuzz::SFX_FUZZ_SUBJECT;

constexpr sfx::DriveLimits limits{16u << 20, 4u << 20};

struct Run {
  std::vector<uint8_t> output;
  bool done = false;
  bool capped = false;  // stopped by a limit, not by the decoder
};

Run run(std::span<const uint8_t> data, const sfx::testing::SplitPlan& plan, uint8_t fill,
        uint8_t param) {
  Run r;
  const sfx::fuzz::MemberUnderTest member(subject, fill, param);
  const sfx::DriveOutcome o = sfx::testing::drive_split(
      member.decoder(), data, plan,
      [&](const uint8_t* p, uint16_t n) {
        r.output.insert(r.output.end(), p, p + n);
        return true;
      },
      limits);
  r.done = o.status == sfx::DriveStatus::done;
  r.capped = o.status == sfx::DriveStatus::output_limit || o.status == sfx::DriveStatus::call_limit;
  if (!r.done && !r.capped) {
    std::fprintf(
        stderr, "%s: %s at call %llu (offered %u in, %u out; took %u, wrote %u, returned %u)\n",
        subject.name, sfx::drive_status_text(o.status), static_cast<unsigned long long>(o.calls),
        o.last_call.offered_in, o.last_call.offered_out, o.last_call.in_count,
        o.last_call.out_count, o.last_call.returned);
    std::abort();
  }
  return r;
}

[[noreturn]] void fail(const char* what, size_t a, size_t b) {
  std::fprintf(stderr, "%s: %s (%zu, %zu)\n", subject.name, what, a, b);
  std::abort();
}

// The work-area decoder against the fast one, call by call.
void agree(std::span<const uint8_t> data, const sfx::testing::SplitPlan& plan, uint8_t fill,
           uint8_t param) {
  const sfx::fuzz::MemberUnderTest fast(subject, fill, param);
  const sfx::fuzz::MemberUnderTest own(*subject.work_area, fill, param);
  const std::string difference =
      sfx::testing::first_difference(fast.decoder(), own.decoder(), data, plan, limits);
  if (difference.empty()) return;
  std::fprintf(stderr, "%s against %s: %s\n", subject.work_area->name, subject.name,
               difference.c_str());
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
  if (subject.work_area != nullptr) {
    agree({data, size}, setup.split, setup.fill, setup.param);
    agree({data, size}, sfx::testing::SplitPlan{}, setup.fill, setup.param);
  }
  const Run a = run({data, size}, setup.split, setup.fill, setup.param);
  const Run b = run({data, size}, sfx::testing::SplitPlan{}, setup.fill, setup.param);
  if (a.capped || b.capped) {
    const size_t n = std::min(a.output.size(), b.output.size());
    if (!std::equal(a.output.begin(), a.output.begin() + n, b.output.begin()))
      fail("split output differs (capped)", n, n);
    return 0;
  }
  if (a.done != b.done) fail("split run ends differently", a.done, b.done);
  if (a.output != b.output) fail("split output differs", a.output.size(), b.output.size());
  return 0;
}
