// Two decoders on one member in lockstep: each through its own reference
// driver with its own buffers and its own copy of the input source, call by
// call. As long as both return the same, both drivers make the same calls,
// so two copies of one deterministic source offer both the same chunks and
// spaces. After every call the consumed and produced counts, the result and
// the bytes produced must agree; the first difference ends the run.
#ifndef SFX_TESTS_REFERENCE_DIFFERENTIAL_H_
#define SFX_TESTS_REFERENCE_DIFFERENTIAL_H_

#include <cstdint>
#include <cstring>
#include <vector>

#include "decoders/reference_driver.h"

namespace sfx::differential {

struct Outcome {
  const char* difference = nullptr;  // nullptr: the two agreed on every call
  uint64_t calls = 0;                // calls made by each
  uint64_t produced = 0;             // bytes each produced
  DriveStatus status = DriveStatus::running;
  DecoderCallRecord a, b;  // the last call of each
};

// Io as for ReferenceDriver; its sink must accept everything.
template <typename DecodeA, typename DecodeB, typename Io>
Outcome run(DecodeA decode_a, DecodeB decode_b, Io io_a, Io io_b, size_t in_capacity,
            size_t out_capacity, DriveLimits limits) {
  std::vector<uint8_t> in_a(in_capacity), in_b(in_capacity);
  std::vector<uint8_t> out_a(out_capacity), out_b(out_capacity);
  ReferenceDriver<DecodeA, Io> a(decode_a, io_a, in_a, out_a, limits);
  ReferenceDriver<DecodeB, Io> b(decode_b, io_b, in_b, out_b, limits);
  Outcome r;
  for (;;) {
    const DriveStatus sa = a.step();
    const DriveStatus sb = b.step();
    const DriveOutcome oa = a.outcome(), ob = b.outcome();
    r.calls = oa.calls;
    r.produced = oa.produced;
    r.status = sa;
    r.a = oa.last_call;
    r.b = ob.last_call;
    if (r.a.offered_in != r.b.offered_in || r.a.offered_out != r.b.offered_out ||
        r.a.final != r.b.final) {
      r.difference = "offered different calls";
    } else if (r.a.in_count != r.b.in_count) {
      r.difference = "consumed differently";
    } else if (r.a.out_count != r.b.out_count) {
      r.difference = "produced differently";
    } else if (r.a.returned != r.b.returned) {
      r.difference = "returned differently";
    } else if (r.a.out_count <= r.a.offered_out &&
               std::memcmp(out_a.data(), out_b.data(), r.a.out_count) != 0) {
      r.difference = "produced different bytes";
    } else if (sa != sb) {
      r.difference = "ended differently";
    }
    if (r.difference != nullptr || sa != DriveStatus::running) return r;
  }
}

}  // namespace sfx::differential

#endif  // SFX_TESTS_REFERENCE_DIFFERENTIAL_H_
