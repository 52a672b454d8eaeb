// How a run through the reference driver splits a member: the size of each
// input chunk and the output space of each call, fixed or drawn from a seed;
// and such a run. The differential tests, the decoder fuzz targets and
// their lockstep harness (lockstep.h) all split members by it.
#ifndef SFX_TESTS_SPLIT_PLAN_H_
#define SFX_TESTS_SPLIT_PLAN_H_

#include <cstdint>
#include <span>
#include <vector>

#include "format/methods.h"
#include "reference_driver.h"

namespace sfx::testing {

struct SplitPlan {
  // Each chunk chunk_max bytes (or what is left), or 1..chunk_max when they
  // vary; the space per call out_lo..out_hi. The defaults: as the stub
  // reads a member with its largest buffers.
  uint16_t chunk_max = decoder_input_max;
  bool vary_chunk = false;
  uint16_t out_lo = decoder_output_max, out_hi = decoder_output_max;
  uint32_t seed = 1;  // of the draws (xorshift32); not 0

  uint32_t next() {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  }
  uint16_t next_chunk() {
    return vary_chunk ? static_cast<uint16_t>(1 + next() % chunk_max) : chunk_max;
  }
  uint16_t next_out() {
    return out_lo >= out_hi ? out_lo
                            : static_cast<uint16_t>(out_lo + next() % (out_hi - out_lo + 1u));
  }
};

// The splits that every differential test runs, for a decoder that needs
// at least min_out bytes of space per call. A decoder's fast loop runs only
// while the input and the output space offered are large enough; these
// give it everything, starve it of one or the other, or make it hand over
// to the careful loop and back at any byte.
inline std::vector<SplitPlan> standard_splits(uint16_t min_out, uint32_t seed) {
  const uint16_t lo = min_out;
  return {
      {65024, false, 4096, 4096, seed},  // the stub's largest buffers
      {4096, true, 501, 4096, seed},     // the stub's range of spaces
      {1, false, lo, lo, seed},          // a byte at a time, the least space
      {7, true, 4096, 4096, seed},       // short chunks, much space
      {65024, false, lo, static_cast<uint16_t>(lo + 16), seed},  // the whole input, little space
      {13, true, lo, 600, seed},                                 // short chunks and spaces
      {4096, true, lo, 4096, seed},                              // any chunk and space: turns
  };
}

// One member through the reference driver, split by `plan`: each call's
// output goes to sink(data, count), which returns false to stop.
template <typename Decode, typename Sink>
DriveOutcome drive_split(Decode decode, std::span<const uint8_t> data, SplitPlan plan, Sink sink,
                         DriveLimits limits) {
  std::vector<uint8_t> in_buf(plan.chunk_max), out_buf(plan.out_hi);
  return drive_from_memory(
      decode, data, in_buf, out_buf, [&] { return plan.next_chunk(); },
      [&] { return plan.next_out(); }, sink, limits);
}

}  // namespace sfx::testing

#endif  // SFX_TESTS_SPLIT_PLAN_H_
