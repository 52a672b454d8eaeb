// Method 3 encoder: fixed codings for each rule, and round trips through
// the method 3 decoder.
#include "codecs/rle/encoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "codecs/rle/decoder.h"
#include "decoder_harness.h"
#include "sample_data.h"

namespace sfx {
namespace {

using testing::Bytes;

// Unpacks with the decoder the stub uses for method 3. rle_init leaves rle_last as it stands, so
// the 'Z' set before it survives: a coding that opened with a repeat instead of a literal would
// bring out 'Z' and fail the comparison. drive_decoder itself reports a run that does not end with
// done.
Bytes rle_roundtrip(const Bytes& packed) {
  RunExpander rle;
  rle.rle_last = 'Z';  // what an earlier member left: the coding must not use it
  rle_init(rle);
  return testing::drive_decoder([&](const uint8_t* i, uint16_t& ic, uint8_t* o, uint16_t& oc,
                                    uint8_t f) { return rle_decode(rle, i, ic, o, oc, f); },
                                packed, 32768, 4096)
      .output;
}

Bytes repeat(uint8_t b, size_t n) { return Bytes(n, b); }
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The count byte takes in the literal before the escape, so 0x41 0x90 0x03 is three bytes, and one
// escape adds 254 copies at most. A run of 300 is 1 + 254 + 45, which makes the second count 46,
// or 0x2E. A single copy left over, as in 256, is shorter as a literal.
TEST(RleEncoder, FixedCodings) {
  const struct {
    const char* what;
    Bytes data;
    Bytes packed;
  } cases[] = {
      {"empty", {}, {}},
      {"a pair stays literal", {0x41, 0x41}, {0x41, 0x41}},
      {"a run of 3", repeat(0x41, 3), {0x41, 0x90, 0x03}},
      {"a run of 255", repeat(0x41, 255), {0x41, 0x90, 0xFF}},
      {"a run of 256: one literal more", repeat(0x41, 256), {0x41, 0x90, 0xFF, 0x41}},
      {"a run of 300: the second part repeats the same literal",
       repeat(0x42, 300),
       {0x42, 0x90, 0xFF, 0x90, 0x2E}},
      {"0x90 as 0x90 0x00, also in a run", repeat(0x90, 3), {0x90, 0x00, 0x90, 0x00, 0x90, 0x00}},
      {"a run after an escaped 0x90 starts with its literal",
       {0x41, 0x90, 0x41, 0x41, 0x41},
       {0x41, 0x90, 0x00, 0x41, 0x90, 0x03}},
      {"a zero byte run", repeat(0x00, 4), {0x00, 0x90, 0x04}},
      {"0x90 at the end", {0x41, 0x90}, {0x41, 0x90, 0x00}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rle_encode(c.data), c.packed) << c.what;
    EXPECT_EQ(rle_roundtrip(c.packed), c.data) << c.what;
  }
}

// Method 10's stage: escapes from three copies behind the literal on.
TEST(RleEncoder, MinRepeatThree) {
  // Here 257 is 1 + 254 + 2, and two copies are below the minimum of three, while 259 leaves four
  // copies, coded as count 5.
  const struct {
    const char* what;
    Bytes data;
    Bytes packed;
  } cases[] = {
      {"a run of 3 stays literal", repeat(0x41, 3), {0x41, 0x41, 0x41}},
      {"a run of 4", repeat(0x41, 4), {0x41, 0x90, 0x04}},
      {"a run of 257: the last two copies stay literal",
       repeat(0x41, 257),
       {0x41, 0x90, 0xFF, 0x41, 0x41}},
      {"a run of 259", repeat(0x41, 259), {0x41, 0x90, 0xFF, 0x90, 0x05}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rle_encode(c.data, 3), c.packed) << c.what;
    EXPECT_EQ(rle_roundtrip(c.packed), c.data) << c.what;
  }
}

TEST(RleEncoder, RoundTrips) {
  // The last input puts 1000 escaped bytes right before a run longer than a 16-bit count can hold.
  const Bytes inputs[] = {
      testing::text_like(300000),    testing::binary_like(200000),
      testing::runs(500000),         testing::escape_heavy(200000),
      testing::random_bytes(200000), cat(repeat(0x90, 1000), repeat(0x07, 70000)),
  };
  for (const Bytes& data : inputs) {
    const Bytes packed = rle_encode(data);
    // Compared as a bool so that a failure does not print the whole buffers.
    ASSERT_TRUE(rle_roundtrip(packed) == data) << "input of " << data.size() << " bytes";
  }
  // A long run costs 2 bytes per 254 repetitions.
  EXPECT_EQ(rle_encode(repeat(0x07, 1 + 254 * 100)).size(), 1 + 2 * 100u);
}

}  // namespace
}  // namespace sfx
