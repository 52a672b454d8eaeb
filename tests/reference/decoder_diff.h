// Two decoders run in lockstep through the reference driver on the same
// splits of one member: the same chunks, the same output space call by call.
// They must agree on every call: bytes consumed, bytes produced and the
// bytes themselves, the result, and how the run ends. Used to hold a fast
// decoder to the plain one it replaced, by the tests and the fuzz targets.
#ifndef SFX_TESTS_REFERENCE_DECODER_DIFF_H_
#define SFX_TESTS_REFERENCE_DECODER_DIFF_H_

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "codecs/reference_driver.h"

namespace sfx::ref {

// Chunk sizes and output spaces drawn from a seed (xorshift32), so that two
// copies of a plan give the same sequence.
struct SplitPlan {
  uint32_t seed = 1;
  uint16_t chunk_max = 65024;  // each chunk 1..chunk_max (all of it when fixed)
  bool vary_chunk = false;
  uint16_t out_lo = 4096, out_hi = 4096;  // space per call, out_lo..out_hi

  uint32_t next() {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  }
  size_t next_chunk() { return vary_chunk ? 1 + next() % chunk_max : chunk_max; }
  uint16_t next_out() {
    return out_lo >= out_hi ? out_lo
                            : static_cast<uint16_t>(out_lo + next() % (out_hi - out_lo + 1u));
  }
};

// One side of the pair: its own copy of the input and the plan, the output
// of its last call.
struct DiffIo {
  MemoryInput input;
  SplitPlan plan;
  std::vector<uint8_t> last_output;

  InputChunk fill(uint8_t* buf, uint16_t capacity) {
    return input.fill(buf, capacity, plan.next_chunk());
  }
  uint16_t out_space() { return plan.next_out(); }
  bool sink(const uint8_t* data, uint16_t count) {
    last_output.assign(data, data + count);
    return true;
  }
};

// Empty when both decoders behave alike on the whole member; else what
// differed first, at which call.
template <typename DecodeA, typename DecodeB>
std::string first_difference(DecodeA a, DecodeB b, std::span<const uint8_t> data, SplitPlan plan,
                             DriveLimits limits = {uint64_t{16} << 20, uint64_t{4} << 20}) {
  std::vector<uint8_t> in_a(plan.chunk_max), in_b(plan.chunk_max), out_a(4096), out_b(4096);
  DiffIo io_a{MemoryInput(data), plan, {}}, io_b{MemoryInput(data), plan, {}};
  ReferenceDriver<DecodeA, DiffIo> da(a, io_a, in_a, out_a, limits);
  ReferenceDriver<DecodeB, DiffIo> db(b, io_b, in_b, out_b, limits);
  for (uint64_t call = 1;; ++call) {
    io_a.last_output.clear();
    io_b.last_output.clear();
    const DriveStatus sa = da.step(), sb = db.step();
    const DecoderCallRecord ca = da.outcome().last_call, cb = db.outcome().last_call;
    char where[160];
    std::snprintf(where, sizeof where,
                  "call %llu (offered %u in, %u out): consumed %u / %u, produced %u / %u, "
                  "returned %u / %u",
                  static_cast<unsigned long long>(call), ca.offered_in, ca.offered_out, ca.in_count,
                  cb.in_count, ca.out_count, cb.out_count, ca.returned, cb.returned);
    if (ca.offered_in != cb.offered_in || ca.offered_out != cb.offered_out ||
        ca.in_count != cb.in_count || ca.out_count != cb.out_count || ca.returned != cb.returned)
      return std::string("counts differ at ") + where;
    if (io_a.last_output != io_b.last_output) return std::string("bytes differ at ") + where;
    if (sa != sb)
      return std::string("runs end differently (") + drive_status_text(sa) + " / " +
             drive_status_text(sb) + ") at " + where;
    if (sa != DriveStatus::running) return {};
  }
}

}  // namespace sfx::ref

#endif  // SFX_TESTS_REFERENCE_DECODER_DIFF_H_
