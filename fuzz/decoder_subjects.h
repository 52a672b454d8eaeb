// The four decoders under test of the decoder fuzz targets, each with its
// oracle: how a member starts as the stub starts it, and what the target's
// parameter byte chooses; for methods 8, 9 and 11 also the work-area
// decoder that the DOS program runs, which their targets test beside. A target picks one by name at
// build time (SFX_FUZZ_SUBJECT, set in fuzz/CMakeLists.txt).
#ifndef SFX_FUZZ_DECODER_SUBJECTS_H_
#define SFX_FUZZ_DECODER_SUBJECTS_H_

#include <cstring>

#include "codecs/lzw/decoder.h"
#include "codecs/lzw/work_area_decoder.h"
#include "codecs/m10/decoder.h"
#include "codecs/m11/decoder.h"
#include "codecs/m11/work_area_decoder.h"
#include "codecs/rle/decoder.h"
#include "codecs/work_area.h"
#include "decoder_fuzz.h"
#include "oracles/lzw_oracle.h"
#include "oracles/m10_oracle.h"
#include "oracles/m11_oracle.h"
#include "oracles/rle_oracle.h"

namespace sfx::fuzz {

// Method 3; the parameter is the last literal of an earlier method 3 member.
inline const DecoderUnderTest rle = {
    "method 3",
    sizeof(RunExpander),
    1,
    [](void* state, uint8_t, uint8_t param) {
      auto* run = static_cast<RunExpander*>(state);
      run->rle_last = param;
      rle_init(*run);
    },
    [](const uint8_t* in, uint16_t& ic, uint8_t* out, uint16_t& oc, void* state, uint8_t final) {
      return rle_decode(*static_cast<RunExpander*>(state), in, ic, out, oc, final);
    },
    [](std::span<const uint8_t> data, uint8_t param, size_t limit) {
      return oracle::rle(data, param, limit);
    },
};

// Methods 8 and 9: a parameter of 0x80 and up is method 9 (width 13, no
// run-length stage), below it method 8 with a width byte of 0 to 13, every
// width the driver lets through.
inline unsigned lzw_width(uint8_t param) { return param & 0x80 ? 13 : param % 14u; }
inline uint8_t lzw_run_stage(uint8_t param) { return param & 0x80 ? 0 : 1; }
alignas(64) inline uint8_t lzw_fast[lzw_fast_bytes];
inline oracle::Output lzw_oracle(std::span<const uint8_t> data, uint8_t param, size_t limit) {
  return oracle::lzw(data, lzw_width(param), lzw_run_stage(param) != 0, limit);
}

// The work-area decoder: its state block is the format's part alone.
inline const DecoderUnderTest lzw_work_area = {
    "methods 8 and 9, work area",
    lzw_work_area_state_bytes,
    1,
    [](void* state, uint8_t, uint8_t param) {
      lzw_work_area_init(state, static_cast<uint16_t>(lzw_width(param)), lzw_run_stage(param));
    },
    lzw_work_area_decode,
    lzw_oracle,
};

inline const DecoderUnderTest lzw = {
    "methods 8 and 9",
    lzw_state_bytes,
    1,
    [](void* state, uint8_t fill, uint8_t param) {
      std::memset(lzw_fast, fill, sizeof lzw_fast);
      lzw_init(state, lzw_fast, static_cast<uint16_t>(lzw_width(param)), lzw_run_stage(param));
    },
    lzw_decode,
    lzw_oracle,
    &lzw_work_area,
};

// Method 10. SFX_M10_SCAN=avx2|scalar runs it with that scan (see the
// targets' LLVMFuzzerInitialize).
inline const DecoderUnderTest m10 = {
    "method 10",
    m10_state_bytes,
    1,
    [](void* state, uint8_t, uint8_t) { m10_init(state); },
    m10_decode,
    [](std::span<const uint8_t> data, uint8_t, size_t limit) { return oracle::m10(data, limit); },
};

// Method 11: the state block is the whole work area, as the stub hands it
// over, beside the fast area the frame sets up once.
alignas(64) inline uint8_t m11_fast[fast_area_bytes];
inline oracle::Output m11_oracle(std::span<const uint8_t> data, uint8_t, size_t limit) {
  return oracle::m11(data, limit);
}

// The work-area decoder: its state block is the format's part alone.
inline const DecoderUnderTest m11_work_area = {
    "method 11, work area",
    m11_work_area_state_bytes,
    256,
    [](void* state, uint8_t, uint8_t) { m11_work_area_init(state); },
    m11_work_area_decode,
    m11_oracle,
};

inline const DecoderUnderTest m11 = {
    "method 11",
    work_area_bytes,
    256,
    [](void* state, uint8_t fill, uint8_t) {
      std::memset(m11_fast, fill, m11_fast_bytes);
      m11_init(state, m11_fast);
    },
    m11_decode,
    m11_oracle,
    &m11_work_area,
};

}  // namespace sfx::fuzz

#endif  // SFX_FUZZ_DECODER_SUBJECTS_H_
