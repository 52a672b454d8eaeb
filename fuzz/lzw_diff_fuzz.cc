// Differential fuzz target for the LZW decoder: the current decoder and the
// reference one (tests/reference) decode the same member in lockstep, with
// the same split into chunks and output spaces, and must agree on every
// call: bytes consumed, bytes produced, the bytes themselves and the result.
// The set-up bytes are those of fuzz_lzw, so its inputs serve here too. Both
// state blocks start with the same fill; the fast-path memory starts with
// junk of its own, which must not matter.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "decoder_fuzz.h"
#include "decoders/lzw_decoder.h"
#include "reference/lockstep.h"
#include "reference/lzw_ref.h"

namespace {

using sfx::fuzz::Plan;

alignas(64) uint8_t fast[sfx::lzw_fast_bytes];

}  // namespace

// Byte 0: bit 0 chunks vary, bit 1 output space varies, bit 2 output space
// from 1 (else from 501), bits 3-4 the state fill (0x00, 0xFF, 0x5A, byte 6);
// bytes 1-2: largest chunk; bytes 3-4: output space; byte 5: 0x80 and up
// method 9, else method 8 with width byte % 14; byte 6: seed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sfx::fuzz::setup_bytes) return 0;
  const uint8_t flags = data[0];
  const uint16_t chunk_raw = static_cast<uint16_t>(data[1] | data[2] << 8);
  const uint16_t out_raw = static_cast<uint16_t>(data[3] | data[4] << 8);
  const uint8_t param = data[5];
  const uint8_t seed = data[6];
  static constexpr uint8_t fills[3] = {0x00, 0xFF, 0x5A};
  const uint8_t fill = ((flags >> 3) & 3) == 3 ? seed : fills[(flags >> 3) & 3];
  data += sfx::fuzz::setup_bytes;
  size -= sfx::fuzz::setup_bytes;

  Plan plan;
  plan.chunk = static_cast<uint16_t>(1 + chunk_raw % sfx::fuzz::chunk_max);
  plan.vary_chunk = (flags & 1) != 0;
  const uint16_t lo = (flags & 4) ? 1 : sfx::fuzz::driver_out_min;
  const uint16_t space =
      static_cast<uint16_t>(lo + out_raw % (sfx::fuzz::driver_out_max - lo + 1u));
  plan.out_lo = (flags & 2) ? lo : space;
  plan.out_hi = space;
  plan.seed = 0x9E3779B9u ^ (static_cast<uint32_t>(seed) << 8 | chunk_raw);

  const uint16_t width = param & 0x80 ? 13 : static_cast<uint16_t>(param % 14);
  const uint8_t run_flag = param & 0x80 ? 0 : 1;
  std::vector<uint8_t> state(sfx::lzw_state_bytes, fill), ref_state(sfx::lzw_state_bytes, fill);
  uint32_t junk = plan.seed | 1;
  for (uint8_t& b : fast) {
    junk ^= junk << 13;
    junk ^= junk >> 17;
    junk ^= junk << 5;
    b = static_cast<uint8_t>(junk);
  }
  sfx::lzw_init(state.data(), fast, width, run_flag);
  sfx::ref::lzw_init(ref_state.data(), width, run_flag);

  const sfx::ref::LockstepOutcome o =
      sfx::ref::run_lockstep(sfx::StateBlockDecoder{sfx::lzw_decode, state.data()},
                             sfx::StateBlockDecoder{sfx::ref::lzw_decode, ref_state.data()},
                             {data, size}, plan, plan.chunk, sfx::fuzz::driver_out_max,
                             sfx::DriveLimits{sfx::fuzz::output_cap, sfx::fuzz::call_cap});
  const sfx::DriveStatus status = o.decoder.status;
  const bool ended = status == sfx::DriveStatus::done || status == sfx::DriveStatus::output_limit ||
                     status == sfx::DriveStatus::call_limit;
  if (!o.same || !ended) {
    const sfx::DecoderCallRecord& a = o.decoder.last_call;
    const sfx::DecoderCallRecord& b = o.reference.last_call;
    std::fprintf(stderr,
                 "lzw diff: call %llu, %s: offered %u in, %u out; new %u, %u, %u; reference %u, "
                 "%u, %u\n",
                 static_cast<unsigned long long>(o.call),
                 o.same ? sfx::drive_status_text(status) : o.what, a.offered_in, a.offered_out,
                 a.in_count, a.out_count, a.returned, b.in_count, b.out_count, b.returned);
    std::abort();
  }
  return 0;
}
