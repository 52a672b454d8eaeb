// Runs a decoder and its reference side by side through the reference
// driver, on the same input with the same chunks and output space call by
// call, and finds the first call at which they part: a different status,
// count of bytes taken or written, result, or output byte. For the tests and
// the differential fuzz targets.
#ifndef SFX_TESTS_REFERENCE_LOCKSTEP_H_
#define SFX_TESTS_REFERENCE_LOCKSTEP_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "codecs/reference_driver.h"

namespace sfx::ref {

struct LockstepOutcome {
  bool same = true;
  const char* what = "";   // how they parted
  uint64_t call = 0;       // at which call (1 is the first)
  DriveOutcome decoder;    // the decoder's run up to there
  DriveOutcome reference;  // the reference's
};

// Plan gives uint16_t next_chunk() and uint16_t next_out(); each side gets
// its own copy, so both see the same sequence while they agree. Decoders
// are called as the driver calls them (see ReferenceDriver).
template <typename Decode, typename Reference, typename Plan>
LockstepOutcome run_lockstep(Decode decode, Reference reference, std::span<const uint8_t> data,
                             const Plan& plan, uint16_t in_capacity, uint16_t out_capacity,
                             DriveLimits limits = {}) {
  struct Io {
    MemoryInput input;
    Plan plan;
    InputChunk fill(uint8_t* buf, uint16_t cap) { return input.fill(buf, cap, plan.next_chunk()); }
    uint16_t out_space() { return plan.next_out(); }
    bool sink(const uint8_t*, uint16_t) { return true; }
  };
  Io io_a{MemoryInput(data), plan};
  Io io_b{MemoryInput(data), plan};
  std::vector<uint8_t> in_a(in_capacity), in_b(in_capacity), out_a(out_capacity),
      out_b(out_capacity);
  ReferenceDriver<Decode, Io> a(decode, io_a, in_a, out_a, limits);
  ReferenceDriver<Reference, Io> b(reference, io_b, in_b, out_b, limits);

  LockstepOutcome r;
  for (;;) {
    const DriveStatus sa = a.step();
    const DriveStatus sb = b.step();
    r.decoder = a.outcome();
    r.reference = b.outcome();
    r.call = r.reference.calls;
    const DecoderCallRecord& ca = r.decoder.last_call;
    const DecoderCallRecord& cb = r.reference.last_call;
    if (sa != sb) {
      r.what = "status";
    } else if (ca.in_count != cb.in_count) {
      r.what = "bytes taken";
    } else if (ca.out_count != cb.out_count) {
      r.what = "bytes written";
    } else if (ca.returned != cb.returned) {
      r.what = "result";
    } else if (ca.out_count <= ca.offered_out &&
               std::memcmp(out_a.data(), out_b.data(), ca.out_count) != 0) {
      r.what = "output bytes";
    } else if (sa == DriveStatus::running) {
      continue;
    } else {
      return r;
    }
    r.same = false;
    return r;
  }
}

}  // namespace sfx::ref

#endif  // SFX_TESTS_REFERENCE_LOCKSTEP_H_
