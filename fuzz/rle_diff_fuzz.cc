// Differential fuzz target for the method 3 decoder: the current decoder and
// the reference one it replaced (tests/reference/) run in lockstep on the
// same splits of one stream and must agree on every call: bytes consumed,
// bytes produced and the bytes themselves, and the result. The set-up bytes
// are those of fuzz_rle, so its seeds serve here too:
//   byte 0: bit 0 chunks vary, bit 1 output space varies, bit 2 output
//           space from 1 (else from the driver's 501)
//   bytes 1-2: largest chunk (1..4096); bytes 3-4: output space
//   byte 5: the last literal of an earlier member; byte 6: seed
#include <cstdio>
#include <cstdlib>
#include <string>

#include "codecs/rle/decoder.h"
#include "reference/decoder_diff.h"
#include "reference/rle_decoder_ref.h"

namespace {

constexpr size_t setup_bytes = 7;
constexpr uint16_t chunk_max = 4096;
constexpr uint16_t out_max = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < setup_bytes) return 0;
  const uint8_t flags = data[0];
  const uint16_t chunk_raw = static_cast<uint16_t>(data[1] | data[2] << 8);
  const uint16_t out_raw = static_cast<uint16_t>(data[3] | data[4] << 8);
  const uint8_t last = data[5];
  sfx::ref::SplitPlan plan;
  plan.chunk_max = static_cast<uint16_t>(1 + chunk_raw % chunk_max);
  plan.vary_chunk = (flags & 1) != 0;
  const uint16_t lo = (flags & 4) ? 1 : 501;
  const uint16_t space = static_cast<uint16_t>(lo + out_raw % (out_max - lo + 1u));
  plan.out_lo = (flags & 2) ? lo : space;
  plan.out_hi = space;
  plan.seed = 0x9E3779B9u ^ (static_cast<uint32_t>(data[6]) << 8 | chunk_raw);

  sfx::RunExpander fast, reference;
  fast.rle_last = reference.rle_last = last;
  sfx::rle_init(fast);
  sfx::ref::rle_init(reference);
  const std::string diff = sfx::ref::first_difference(
      [&](const uint8_t* in, uint16_t& ic, uint8_t* out, uint16_t& oc, uint8_t final) {
        return sfx::rle_decode(fast, in, ic, out, oc, final);
      },
      [&](const uint8_t* in, uint16_t& ic, uint8_t* out, uint16_t& oc, uint8_t final) {
        return sfx::ref::rle_decode(reference, in, ic, out, oc, final);
      },
      {data + setup_bytes, size - setup_bytes}, plan);
  if (!diff.empty()) {
    std::fprintf(stderr, "rle diff fuzz: %s\n", diff.c_str());
    std::abort();
  }
  return 0;
}
