// Differential fuzz target for the LZW decoders: the fast decoder and the
// work-area one, each against the reference one (tests/reference/lzw_ref),
// decode the same member in lockstep, split into chunks and output spaces
// as fuzz_lzw splits it and in one piece, and must agree on every call:
// bytes consumed, bytes produced, the bytes themselves and the result. The
// set-up bytes are those of fuzz_lzw, whose inputs serve here too; its
// parameter byte picks method 9 (0x80 and up) or method 8 with a width byte
// of 0 to 13. The state blocks start with the same fill (the work-area
// decoder's is the format's part alone); the fast-path memory with junk of
// its own, which must not matter.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "codecs/lzw/decoder.h"
#include "codecs/lzw/work_area_decoder.h"
#include "decoder_fuzz.h"
#include "reference/lockstep.h"
#include "reference/lzw_ref.h"

namespace {

alignas(64) uint8_t fast[sfx::lzw_fast_bytes];

void compare(const uint8_t* data, size_t size, const sfx::fuzz::Plan& plan, uint8_t fill,
             uint8_t param, bool work_area) {
  const uint16_t width = param & 0x80 ? 13 : static_cast<uint16_t>(param % 14);
  const uint8_t run_flag = param & 0x80 ? 0 : 1;
  std::vector<uint8_t> state(work_area ? sfx::lzw_work_area_state_bytes : sfx::lzw_state_bytes,
                             fill),
      ref_state(sfx::lzw_state_bytes, fill);
  if (work_area) {
    sfx::lzw_work_area_init(state.data(), width, run_flag);
  } else {
    uint32_t junk = plan.seed | 1;
    for (uint8_t& b : fast) {
      junk ^= junk << 13;
      junk ^= junk >> 17;
      junk ^= junk << 5;
      b = static_cast<uint8_t>(junk);
    }
    sfx::lzw_init(state.data(), fast, width, run_flag);
  }
  sfx::ref::lzw_init(ref_state.data(), width, run_flag);
  const sfx::ref::LockstepOutcome r = sfx::ref::run_lockstep(
      sfx::StateBlockDecoder{work_area ? sfx::lzw_work_area_decode : sfx::lzw_decode, state.data()},
      sfx::StateBlockDecoder{sfx::ref::lzw_decode, ref_state.data()}, {data, size}, plan,
      plan.chunk, sfx::fuzz::driver_out_max,
      sfx::DriveLimits{sfx::fuzz::output_cap, sfx::fuzz::call_cap});
  const sfx::DriveStatus status = r.decoder.status;
  if (r.same && (status == sfx::DriveStatus::done || status == sfx::DriveStatus::output_limit ||
                 status == sfx::DriveStatus::call_limit))
    return;
  const sfx::DecoderCallRecord& a = r.decoder.last_call;
  const sfx::DecoderCallRecord& b = r.reference.last_call;
  std::fprintf(
      stderr,
      "lzw diff (%s): %s at call %llu (offered %u in, %u out, final %u): decoder %u, %u, %u "
      "(%s); reference %u, %u, %u (%s)\n",
      work_area ? "work area" : "fast", r.same ? "a breach" : r.what,
      static_cast<unsigned long long>(r.call), b.offered_in, b.offered_out, b.final, a.in_count,
      a.out_count, a.returned, sfx::drive_status_text(status), b.in_count, b.out_count, b.returned,
      sfx::drive_status_text(r.reference.status));
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sfx::fuzz::Setup setup;
  if (!sfx::fuzz::read_setup(1, data, size, setup)) return 0;
  for (const bool work_area : {false, true}) {
    compare(data, size, setup.split, setup.fill, setup.param, work_area);
    compare(data, size, sfx::fuzz::Plan{}, setup.fill, setup.param, work_area);
  }
  return 0;
}
