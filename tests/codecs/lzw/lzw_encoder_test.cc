// Methods 8 and 9 encoders: the worked example as a fixed vector, and round
// trips through the decoder at every width, large enough to fill the table
// and force clear codes.
#include "codecs/lzw/encoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/lzw/decoder.h"
#include "decoder_harness.h"
#include "lzw_test_util.h"
#include "sample_data.h"

namespace sfx {
namespace {

using testing::Bytes;

using testing::cat;
using testing::lzw_decode_all;

TEST(LzwEncoder, WorkedExample) {
  const std::string s = "ABABABA";
  const Bytes data(s.begin(), s.end());
  const Bytes stream = {0x41, 0x84, 0x04, 0x1C, 0x08};  // codes 65 66 257 259, 9 bits
  EXPECT_EQ(method9_encode(data), stream);
  EXPECT_EQ(method8_encode(data, 12), cat({12}, stream));
  EXPECT_EQ(method9_encode({}), Bytes{});
}

TEST(LzwEncoder, RoundTripsAtEveryWidth) {
  // Text, then random bytes (the ratio falls: clears), then text and runs.
  const Bytes mixed = cat(cat(cat(testing::text_like(400000, 21), testing::random_bytes(150000)),
                              testing::text_like(200000, 22)),
                          testing::runs(100000));
  const struct {
    const char* name;
    Bytes data;
  } inputs[] = {
      {"mixed", mixed},
      {"binary", testing::binary_like(300000)},
      {"0x90-heavy", testing::escape_heavy(200000)},
      {"random", testing::random_bytes(100000)},
  };
  for (const auto& in : inputs) {
    LzwEncodeStats stats;
    const Bytes m9 = lzw_encode(in.data, 13, &stats);
    EXPECT_TRUE(lzw_decode_all(m9, 13, 0) == in.data) << in.name << ", method 9";
    if (std::string(in.name) == "mixed" || std::string(in.name) == "random") {
      EXPECT_GT(stats.clears, 0u) << in.name;
    }
    for (uint16_t width = 9; width <= 13; ++width) {
      const Bytes m8 = method8_encode(in.data, width);
      ASSERT_FALSE(m8.empty());
      EXPECT_EQ(m8[0], width);
      const Bytes rest(m8.begin() + 1, m8.end());
      EXPECT_TRUE(lzw_decode_all(rest, width, 1) == in.data)
          << in.name << ", method 8 width " << width;
      const Bytes plain = lzw_encode(in.data, width, &stats);
      EXPECT_TRUE(lzw_decode_all(plain, width, 0) == in.data) << in.name << ", width " << width;
    }
  }
  // Text compresses, and more so with a larger table.
  const Bytes text = testing::text_like(400000);
  EXPECT_LT(lzw_encode(text, 13).size(), text.size() / 2);
  EXPECT_LT(lzw_encode(text, 13).size(), lzw_encode(text, 10).size());
}

}  // namespace
}  // namespace sfx
