// Shared by the LZW tests: a whole member decoded as the driver feeds it,
// and byte strings joined.
#ifndef SFX_TESTS_LZW_TEST_UTIL_H_
#define SFX_TESTS_LZW_TEST_UTIL_H_

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/lzw/decoder.h"
#include "decoder_harness.h"

namespace sfx::testing {

inline std::vector<uint8_t> lzw_decode_all(const std::vector<uint8_t>& packed, uint16_t width_max,
                                           uint8_t run_flag) {
  std::vector<uint8_t> work(lzw_state_bytes), fast(lzw_fast_bytes);
  lzw_init(work.data(), fast.data(), width_max, run_flag);
  const auto r = drive_decoder([&](const uint8_t* i, uint16_t& ic, uint8_t* o, uint16_t& oc,
                                   uint8_t f) { return lzw_decode(i, ic, o, oc, work.data(), f); },
                               packed, 32768, 4096);
  EXPECT_TRUE(r.done);
  return r.output;
}

inline std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace sfx::testing

#endif  // SFX_TESTS_LZW_TEST_UTIL_H_
