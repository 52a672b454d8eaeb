// The oracles on the format's worked examples, tied to the rules apart from
// the decoders they are held against, and on what only they decide: where
// the LZW oracle stops knowing, and the output limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "codecs/lzw/encoder.h"
#include "oracles/lzw_oracle.h"
#include "oracles/m10_oracle.h"
#include "oracles/m11_oracle.h"
#include "oracles/rle_oracle.h"
#include "sample_data.h"
#include "util/bit_writer.h"

namespace sfx {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t no_limit = SIZE_MAX;

Bytes str(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Fields least significant bit first; a code's bits given in the order
// they are read, e.g. "0011".
struct Stream {
  BitWriter w;
  Stream& put(uint32_t value, unsigned count) {
    w.put(value, count);
    return *this;
  }
  Stream& code(const char* bits) {
    for (; *bits != 0; ++bits) w.put(*bits == '1' ? 1 : 0, 1);
    return *this;
  }
};

TEST(Oracles, WorkedExamples) {
  uint8_t last = 0x11;
  // Method 11: N = 4, W = 9; root pair 2 = {match of 3, pair 0},
  // pair 0 = {'a', end}: the codes "0", "10" and "11".
  Stream m11;
  m11.put(4, 16).put(9, 8);
  for (unsigned entry : {4u + 'a', 4u + 256, 4u + 257, 0u}) m11.put(entry, 9);
  m11.code("0").code("0011");  // a match of 3; P = 3, no low bits yet: D = 4
  m11.code("10").code("11");   // 'a', the end
  const struct {
    const char* what;
    oracle::Output got;
    Bytes want;
    size_t used;
  } cases[] = {
      {"method 3",
       oracle::rle(Bytes{0x41, 0x90, 0x05, 0x42, 0x90, 0x00, 0x90, 0x03}, last, no_limit),
       {0x41, 0x41, 0x41, 0x41, 0x41, 0x42, 0x90, 0x42, 0x42},
       8},
      {"method 9: a code equal to the next entry",
       oracle::lzw(Bytes{0x41, 0x84, 0x04, 0x1C, 0x08}, 13, false, no_limit), str("ABABABA"), 5},
      {"method 10", oracle::m10(Bytes{0x82, 0x08, 0x1D}, no_limit), {0x41, 0x42, 0x41, 0x42}, 3},
      {"method 10: cut inside the second literal",
       oracle::m10(Bytes{0x82, 0x08}, no_limit),
       {0x41},
       2},
      {"method 10: an entry code before any entry", oracle::m10(Bytes{0x07}, no_limit), {0xFF}, 1},
      {"method 11: a match into the spaces before the member", oracle::m11(m11.w.bytes(), no_limit),
       str("   a"), m11.w.bytes().size()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got.bytes, c.want) << c.what;
    EXPECT_EQ(c.got.end, oracle::End::complete) << c.what;
    EXPECT_EQ(c.got.used, c.used) << c.what;
  }
  EXPECT_EQ(last, 0x42);  // the last literal, for the next method 3 member
}

// A string whose chain reaches an entry not defined since the last clear:
// the table there holds what an earlier member left.
TEST(Oracles, LzwStopsAtAnEntryNotDefinedSinceTheClear) {
  Stream codes;
  codes.put('A', 9);  // defines the dummy 256
  codes.put(300, 9);  // above the next entry: A and A again; 257 = A A, the previous code is 300
  codes.put('B', 9);  // 258 = the string of 300, then B
  codes.put(258, 9);  // B, then the string of 300: never defined
  const oracle::Output r = oracle::lzw(codes.w.bytes(), 13, false, no_limit);
  EXPECT_EQ(r.end, oracle::End::unspecified);
  EXPECT_EQ(r.bytes, str("AAAB"));
}

TEST(Oracles, OutputStopsAtTheLimit) {
  const Bytes data = testing::text_like(20000);
  const oracle::Output r = oracle::lzw(method9_encode(data), 13, false, 1000);
  EXPECT_EQ(r.end, oracle::End::limit);
  ASSERT_GE(r.bytes.size(), 1000u);
  EXPECT_TRUE(std::equal(r.bytes.begin(), r.bytes.end(), data.begin()));
}

}  // namespace
}  // namespace sfx
