// The common body of the decoder fuzz targets: the first bytes of the input
// choose how the rest is split into chunks and how much output space each
// call gets; the decoder runs once split that way and once in one piece, and
// the two outputs must agree. Protocol breaches abort, so libFuzzer reports
// them: more consumed or produced than offered, a call that returns 0
// without consuming or producing, input or output touched outside the bytes
// offered (the rest of each buffer is poisoned for AddressSanitizer).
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

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define SFX_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define SFX_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#endif
#endif
#ifndef SFX_POISON
#define SFX_POISON(p, n) ((void)(p), (void)(n))
#define SFX_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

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

inline constexpr uint16_t driver_out_min = 501;  // what the driver offers at least
inline constexpr uint16_t driver_out_max = 4096;
inline constexpr uint16_t chunk_max = 4096;
inline constexpr uint16_t whole_chunk = 65024;   // the largest in_buf
inline constexpr size_t output_cap = 16u << 20;  // a legal stream may expand far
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
  const size_t in_cap = plan.chunk;
  std::unique_ptr<uint8_t[]> in_buf(new uint8_t[in_cap]);
  std::unique_ptr<uint8_t[]> out_buf(new uint8_t[driver_out_max]);
  size_t read_total = 0;
  size_t calls = 0;
  for (;;) {
    const size_t want = std::min<size_t>(plan.next_chunk(), size - read_total);
    SFX_UNPOISON(in_buf.get(), in_cap);
    if (want > 0) std::memcpy(in_buf.get(), data + read_total, want);
    SFX_POISON(in_buf.get() + want, in_cap - want);
    read_total += want;
    const uint8_t final = (want == 0 || read_total == size) ? 1 : 0;
    size_t pos = 0;
    for (;;) {
      const uint16_t offered_in = static_cast<uint16_t>(want - pos);
      const uint16_t offered_out = plan.next_out();
      uint16_t in_count = offered_in;
      uint16_t out_count = offered_out;
      SFX_UNPOISON(out_buf.get(), driver_out_max);
      SFX_POISON(out_buf.get() + offered_out, driver_out_max - offered_out);
      const uint8_t done =
          d.decode(in_buf.get() + pos, in_count, out_buf.get(), out_count, state.get(), final);
      SFX_UNPOISON(out_buf.get(), driver_out_max);
      ++calls;
      if (in_count > offered_in) fail("consumed more than offered", in_count, offered_in);
      if (out_count > offered_out) fail("produced more than offered", out_count, offered_out);
      if (done > 1) fail("done is neither 0 nor 1", done);
      r.output.insert(r.output.end(), out_buf.get(), out_buf.get() + out_count);
      if (done == 1) {
        r.done = true;
        return r;
      }
      if (in_count == 0 && out_count == 0) fail("a call returned 0 without progress", calls, pos);
      if (r.output.size() >= output_cap || calls >= call_cap) {
        r.capped = true;
        return r;
      }
      // Consumed input is the driver's again: the decoder must not look back.
      pos += in_count;
      SFX_POISON(in_buf.get(), pos & ~size_t{7});
      if (pos == want) break;
    }
  }
}

// The whole target: the set-up bytes, then the member's data. The split run
// and the one-piece run must produce the same bytes and the same ending.
//   byte 0: bit 0 chunks vary, bit 1 output space varies, bit 2 output
//           space from min_out (else from the driver's 501), bits 3-4 the
//           state fill (0x00, 0xFF, 0x5A, byte 6)
//   bytes 1-2: largest chunk (1..4096); bytes 3-4: output space
//   byte 5: the target's parameter; byte 6: seed
inline int fuzz_decoder(const DecoderUnderTest& d, const uint8_t* data, size_t size) {
  if (size < setup_bytes) return 0;
  const uint8_t flags = data[0];
  const uint16_t chunk_raw = static_cast<uint16_t>(data[1] | data[2] << 8);
  const uint16_t out_raw = static_cast<uint16_t>(data[3] | data[4] << 8);
  const uint8_t param = data[5];
  const uint8_t seed = data[6];
  static constexpr uint8_t fills[3] = {0x00, 0xFF, 0x5A};
  const uint8_t fill = ((flags >> 3) & 3) == 3 ? seed : fills[(flags >> 3) & 3];
  data += setup_bytes;
  size -= setup_bytes;

  Plan split;
  split.chunk = static_cast<uint16_t>(1 + chunk_raw % chunk_max);
  split.vary_chunk = (flags & 1) != 0;
  const uint16_t lo = (flags & 4) ? d.min_out : driver_out_min;
  const uint16_t space = static_cast<uint16_t>(lo + out_raw % (driver_out_max - lo + 1u));
  split.out_lo = (flags & 2) ? lo : space;
  split.out_hi = space;
  split.seed = 0x9E3779B9u ^ (static_cast<uint32_t>(seed) << 8 | chunk_raw);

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
