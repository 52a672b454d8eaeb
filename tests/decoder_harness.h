// The decoder tests' way into the reference driver: a member from memory
// with a chosen input chunk size and output space per call, the output
// collected. A run that ends other than with the decoder's 1 (a protocol
// breach, a limit) is a failed expectation of its own.
#ifndef SFX_TESTS_DECODER_HARNESS_H_
#define SFX_TESTS_DECODER_HARNESS_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "reference_driver.h"

namespace sfx::testing {

using DecodeCall = std::function<uint8_t(const uint8_t* input, uint16_t& in_count, uint8_t* output,
                                         uint16_t& out_count, uint8_t final)>;

struct DriveResult {
  std::vector<uint8_t> output;
  bool done = false;  // the decoder returned 1
  size_t calls = 0;
  size_t consumed = 0;  // input bytes reported consumed, in all
};

// in_chunk: bytes read per chunk (like in_buf's size); out_space: output
// space offered per call. Stops after max_output bytes or max_calls calls
// so a runaway decoder fails the test instead of hanging it.
inline DriveResult drive_decoder(const DecodeCall& decode, std::span<const uint8_t> input,
                                 size_t in_chunk, uint16_t out_space, size_t max_output = 64u << 20,
                                 size_t max_calls = 200u << 20) {
  DriveResult r;
  std::vector<uint8_t> in_buf(std::clamp<size_t>(in_chunk, 1, 0xFFFF));
  std::vector<uint8_t> out(out_space);
  const DriveOutcome o = drive_from_memory(
      std::cref(decode), input, in_buf, out, [&] { return in_chunk; }, [&] { return out_space; },
      [&](const uint8_t* p, uint16_t n) {
        r.output.insert(r.output.end(), p, p + n);
        return true;
      },
      DriveLimits{max_output, max_calls});
  r.done = o.status == DriveStatus::done;
  r.calls = o.calls;
  r.consumed = o.consumed;
  EXPECT_EQ(o.status, DriveStatus::done)
      << "decoder run ended: " << drive_status_text(o.status) << " at call " << o.calls
      << " (offered " << o.last_call.offered_in << " in, " << o.last_call.offered_out
      << " out; returned " << o.last_call.in_count << ", " << o.last_call.out_count << ")";
  return r;
}

}  // namespace sfx::testing

#endif  // SFX_TESTS_DECODER_HARNESS_H_
