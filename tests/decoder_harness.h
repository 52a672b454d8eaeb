// Drives a decoder the way the extraction driver does, with a chosen input
// chunk size and output space per call, so that every decoder can be checked
// for split invariance. Each chunk is copied to the start of one reused
// buffer, and unconsumed input stays where it was, as the driver guarantees.
#ifndef SFX_TESTS_DECODER_HARNESS_H_
#define SFX_TESTS_DECODER_HARNESS_H_

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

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
  std::vector<uint8_t> in_buf(std::max<size_t>(in_chunk, 1));
  std::vector<uint8_t> out(out_space);
  size_t read_total = 0;
  for (;;) {
    const size_t want = std::min(in_chunk, input.size() - read_total);
    std::copy_n(input.begin() + static_cast<ptrdiff_t>(read_total), want, in_buf.begin());
    read_total += want;
    const uint8_t final = (want == 0 || read_total == input.size()) ? 1 : 0;
    size_t pos = 0;
    size_t left = want;
    for (;;) {
      uint16_t in_count = static_cast<uint16_t>(left);
      uint16_t out_count = out_space;
      const uint8_t done = decode(in_buf.data() + pos, in_count, out.data(), out_count, final);
      ++r.calls;
      if (in_count > left || out_count > out_space) return r;  // protocol broken: caught by callers
      r.output.insert(r.output.end(), out.begin(), out.begin() + out_count);
      r.consumed += in_count;
      if (done == 1) {
        r.done = true;
        return r;
      }
      if (r.output.size() > max_output || r.calls > max_calls) return r;
      if (final && in_count == 0 && out_count == 0) return r;  // no progress at the end: a fault
      pos += in_count;
      left -= in_count;
      if (left == 0) break;
    }
  }
}

}  // namespace sfx::testing

#endif  // SFX_TESTS_DECODER_HARNESS_H_
