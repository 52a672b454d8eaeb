// What the decoder fuzz targets share: the set-up bytes in front of a
// member's data, which choose how it is split into input chunks and output
// spaces, what an earlier member left in the state block and the target's
// own parameter; and a decoder under test described for both kinds of
// target (split_fuzz.cc, diff_fuzz.cc; the four are in decoder_subjects.h).
// The reference driver aborts nothing: a protocol breach it reports is a
// finding the targets abort on, so libFuzzer reports it. Input or output
// touched outside the bytes offered is caught by AddressSanitizer, as the
// driver poisons the rest of both buffers during each call.
#ifndef SFX_FUZZ_DECODER_FUZZ_H_
#define SFX_FUZZ_DECODER_FUZZ_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "format/methods.h"
#include "oracles/oracle.h"
#include "reference_driver.h"
#include "split_plan.h"

namespace sfx::fuzz {

struct DecoderUnderTest {
  const char* name;
  size_t state_size;  // bytes of the state block handed to the decoder
  uint16_t min_out;   // least output space per call the decoder accepts
  // Makes the state valid for a new member. The state block holds `fill`
  // in every byte, as an earlier member might leave it; fast-path memory
  // of the decoder's own gets the same. param: the target's own choice
  // byte (for example the method 8 width byte).
  void (*init)(void* state, uint8_t fill, uint8_t param);
  uint8_t (*decode)(const uint8_t* input, uint16_t& in_count, uint8_t* output, uint16_t& out_count,
                    void* state, uint8_t final);
  // The same member as the oracle reads it.
  oracle::Output (*oracle)(std::span<const uint8_t> data, uint8_t param, size_t limit);
  // The method's work-area decoder, where it has one (the DOS program's),
  // held to the same oracle and to this one call by call.
  const DecoderUnderTest* work_area = nullptr;
};

// A member's state block, filled and initialised, and the decoder on it.
class MemberUnderTest {
 public:
  MemberUnderTest(const DecoderUnderTest& d, uint8_t fill, uint8_t param)
      : state_(new uint8_t[d.state_size]), decode_{d.decode, state_.get()} {
    std::memset(state_.get(), fill, d.state_size);
    d.init(state_.get(), fill, param);
  }
  StateBlockDecoder decoder() const { return decode_; }

 private:
  std::unique_ptr<uint8_t[]> state_;
  StateBlockDecoder decode_;
};

// The output space the stub's driver offers a call, at least and at most.
inline constexpr uint16_t driver_out_min = output_flush_threshold + 1;
inline constexpr uint16_t driver_out_max = decoder_output_max;
inline constexpr uint16_t chunk_max = 4096;
inline constexpr size_t setup_bytes = 7;

// What the set-up bytes in front of a target's data choose.
//   byte 0: bit 0 chunks vary, bit 1 output space varies, bit 2 output
//           space from min_out (else from the driver's 501), bits 3-4 the
//           state fill (0x00, 0xFF, 0x5A, byte 6)
//   bytes 1-2: largest chunk (1..4096); bytes 3-4: output space
//   byte 5: the target's parameter; byte 6: seed
struct Setup {
  testing::SplitPlan split;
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

  testing::SplitPlan& split = setup.split;
  split.chunk_max = static_cast<uint16_t>(1 + chunk_raw % chunk_max);
  split.vary_chunk = (flags & 1) != 0;
  const uint16_t lo = (flags & 4) ? min_out : driver_out_min;
  const uint16_t space = static_cast<uint16_t>(lo + out_raw % (driver_out_max - lo + 1u));
  split.out_lo = (flags & 2) ? lo : space;
  split.out_hi = space;
  split.seed = 0x9E3779B9u ^ (static_cast<uint32_t>(seed) << 8 | chunk_raw);
  return true;
}

}  // namespace sfx::fuzz

#endif  // SFX_FUZZ_DECODER_FUZZ_H_
