// The common body of the decoder fuzz targets: the first bytes of the input
// choose how the rest is split into chunks and how much output space each
// call gets; the reference driver runs the decoder once split that way and
// once in one piece, and the two outputs must agree. A protocol breach the
// driver reports aborts, so libFuzzer reports it: more consumed or produced
// than offered, a call that returns 0 without consuming or producing. Input
// or output touched outside the bytes offered is caught by AddressSanitizer:
// the driver poisons the rest of both buffers during each call.
#ifndef SFX_FUZZ_DECODER_FUZZ_H_
#define SFX_FUZZ_DECODER_FUZZ_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/reference_driver.h"
#include "format/methods.h"

namespace sfx::fuzz {

using DecodeFn = uint8_t (*)(const uint8_t* input, uint16_t& in_count, uint8_t* output,
                             uint16_t& out_count, void* state, uint8_t final);

struct DecoderUnderTest {
  size_t state_size;  // bytes of the state block handed to the decoder
  uint16_t min_out;   // least output space per call the decoder accepts
  // Makes the state valid for a new member; param is the target's own choice
  // byte (for example the method 8 width byte).
  void (*init)(void* state, uint8_t param);
  DecodeFn decode;
};

// The output space the driver offers a call, at least and at most.
inline constexpr uint16_t driver_out_min = sfx::output_flush_threshold + 1;
inline constexpr uint16_t driver_out_max = sfx::decoder_output_max;
inline constexpr uint16_t chunk_max = 4096;
inline constexpr uint16_t whole_chunk = sfx::decoder_input_max;  // the largest in_buf
inline constexpr size_t output_cap = 16u << 20;                  // a legal stream may expand far
inline constexpr size_t call_cap = 4u << 20;
inline constexpr size_t setup_bytes = 7;

[[noreturn]] inline void fail(const char* what, size_t a = 0, size_t b = 0) {
  std::fprintf(stderr, "decoder fuzz: %s (%zu, %zu)\n", what, a, b);
  std::abort();
}

// How a run splits its input and sizes its output space.
struct Plan {
  uint16_t chunk = whole_chunk;  // largest chunk
  bool vary_chunk = false;       // each chunk 1..chunk, drawn from the seed
  uint16_t out_lo = driver_out_max, out_hi = driver_out_max;  // space per call
  uint32_t seed = 1;

  uint32_t next() {  // xorshift32
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  }
  uint16_t next_chunk() { return vary_chunk ? static_cast<uint16_t>(1 + next() % chunk) : chunk; }
  uint16_t next_out() {
    return out_lo == out_hi ? out_lo
                            : static_cast<uint16_t>(out_lo + next() % (out_hi - out_lo + 1u));
  }
};

struct Outcome {
  std::vector<uint8_t> output;
  bool done = false;
  bool capped = false;  // stopped by output_cap or call_cap, not by the decoder
};

// One member through the decoder, as the extraction driver feeds it: each
// chunk at the start of one buffer, unconsumed input left in place, final on
// the last chunk (or on an empty read).
inline Outcome run_decoder(const DecoderUnderTest& d, const uint8_t* data, size_t size, Plan plan,
                           uint8_t fill, uint8_t param) {
  Outcome r;
  std::unique_ptr<uint8_t[]> state(new uint8_t[d.state_size]);
  std::memset(state.get(), fill, d.state_size);  // leftovers of an earlier member
  d.init(state.get(), param);
  std::unique_ptr<uint8_t[]> in_buf(new uint8_t[plan.chunk]);
  std::unique_ptr<uint8_t[]> out_buf(new uint8_t[driver_out_max]);
  const DriveOutcome o = drive_from_memory(
      StateBlockDecoder{d.decode, state.get()}, {data, size}, {in_buf.get(), plan.chunk},
      {out_buf.get(), driver_out_max}, [&] { return plan.next_chunk(); },
      [&] { return plan.next_out(); },
      [&](const uint8_t* p, uint16_t n) {
        r.output.insert(r.output.end(), p, p + n);
        return true;
      },
      DriveLimits{output_cap, call_cap});
  r.done = o.status == DriveStatus::done;
  r.capped = o.status == DriveStatus::output_limit || o.status == DriveStatus::call_limit;
  if (!r.done && !r.capped) {
    std::fprintf(stderr, "decoder fuzz: call %llu offered %u in, %u out; returned %u, %u, %u\n",
                 static_cast<unsigned long long>(o.calls), o.last_call.offered_in,
                 o.last_call.offered_out, o.last_call.in_count, o.last_call.out_count,
                 o.last_call.returned);
    fail(drive_status_text(o.status));
  }
  return r;
}

// What the set-up bytes in front of a target's data choose.
//   byte 0: bit 0 chunks vary, bit 1 output space varies, bit 2 output
//           space from min_out (else from the driver's 501), bits 3-4 the
//           state fill (0x00, 0xFF, 0x5A, byte 6)
//   bytes 1-2: largest chunk (1..4096); bytes 3-4: output space
//   byte 5: the target's parameter; byte 6: seed
struct Setup {
  Plan split;
  uint8_t fill = 0;
  uint8_t param = 0;
};

// Reads the set-up bytes and moves data past them; false when there are
// fewer than setup_bytes.
inline bool read_setup(uint16_t min_out, const uint8_t*& data, size_t& size, Setup& setup) {
  if (size < setup_bytes) return false;
  const uint8_t flags = data[0];
  const uint16_t chunk_raw = static_cast<uint16_t>(data[1] | data[2] << 8);
  const uint16_t out_raw = static_cast<uint16_t>(data[3] | data[4] << 8);
  setup.param = data[5];
  const uint8_t seed = data[6];
  static constexpr uint8_t fills[3] = {0x00, 0xFF, 0x5A};
  setup.fill = ((flags >> 3) & 3) == 3 ? seed : fills[(flags >> 3) & 3];
  data += setup_bytes;
  size -= setup_bytes;

  Plan& split = setup.split;
  split.chunk = static_cast<uint16_t>(1 + chunk_raw % chunk_max);
  split.vary_chunk = (flags & 1) != 0;
  const uint16_t lo = (flags & 4) ? min_out : driver_out_min;
  const uint16_t space = static_cast<uint16_t>(lo + out_raw % (driver_out_max - lo + 1u));
  split.out_lo = (flags & 2) ? lo : space;
  split.out_hi = space;
  split.seed = 0x9E3779B9u ^ (static_cast<uint32_t>(seed) << 8 | chunk_raw);
  return true;
}

// The whole target: the set-up bytes, then the member's data. The split run
// and the one-piece run must produce the same bytes and the same ending.
inline int fuzz_decoder(const DecoderUnderTest& d, const uint8_t* data, size_t size) {
  Setup setup;
  if (!read_setup(d.min_out, data, size, setup)) return 0;
  const uint8_t fill = setup.fill;
  const uint8_t param = setup.param;
  const Plan& split = setup.split;

  const Outcome a = run_decoder(d, data, size, split, fill, param);
  const Outcome b = run_decoder(d, data, size, Plan{}, fill, param);
  if (a.capped || b.capped) {
    const size_t n = std::min(a.output.size(), b.output.size());
    if (std::memcmp(a.output.data(), b.output.data(), n) != 0)
      fail("split output differs (capped)", n);
    return 0;
  }
  if (a.done != b.done) fail("split run ends differently", a.done, b.done);
  if (a.output != b.output) fail("split output differs", a.output.size(), b.output.size());
  return 0;
}

}  // namespace sfx::fuzz

#endif  // SFX_FUZZ_DECODER_FUZZ_H_
