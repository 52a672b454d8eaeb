#include "codecs/m10/encoder.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "codecs/m10/decoder.h"
#include "m10_test_util.h"

namespace sfx {
namespace {

using testing::Bytes;

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes decode(const Bytes& stream) {
  const auto r = testing::m10_drive(stream, 65024, 4096);
  EXPECT_TRUE(r.done);
  EXPECT_EQ(r.consumed, stream.size());
  return r.output;
}

TEST(M10Encoder, SmallStreamsBitForBit) {
  // Flag 1 and the 1-bit end code.
  EXPECT_EQ(m10_encode({}), (Bytes{0x01}));
  // Literals 41 and 42, then entry 1 (41 42), then the end code.
  EXPECT_EQ(m10_encode(bytes("ABAB")), (Bytes{0x82, 0x08, 0x1D}));
  // A run of six: the literal 41, then 90 06.
  EXPECT_EQ(m10_encode(Bytes(6, 0x41)), (Bytes{0x82, 0x40, 0x32, 0x08}));
}

TEST(M10Encoder, RoundTrips) {
  Bytes all_values;
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < 256; ++i) all_values.push_back(static_cast<uint8_t>(i));
  Bytes runs;  // every run length from 1 to 600, escapes among them
  for (size_t n = 1; n <= 600; ++n)
    runs.insert(runs.end(), n, static_cast<uint8_t>(n % 7 == 0 ? 0x90 : n % 256));
  Bytes two_letters;  // long chains in the dictionary
  for (size_t i = 0; i < 2000000; ++i) two_letters.push_back(i % 2 ? 'a' : 'b');
  struct Case {
    const char* what;
    Bytes data;
  };
  const Case cases[] = {
      {"one byte", {0x00}},
      {"escape bytes", {0x90, 0x41, 0x90, 0x90, 0x00, 0x90}},
      {"escape after a literal run", {0x41, 0x41, 0x41, 0x41, 0x90, 0x41, 0x41, 0x41, 0x41}},
      {"all byte values twice", all_values},
      {"runs", runs},
      {"text", testing::word_text(200000, 11)},
      {"random", testing::random_bytes(100000, 12)},
      {"one long run", Bytes(3000000, 'z')},
      {"two letters", two_letters},
  };
  for (const Case& c : cases) EXPECT_TRUE(decode(m10_encode(c.data)) == c.data) << c.what;
}

TEST(M10Encoder, UsesTheDictionaryAndTheRunStage) {
  const Bytes text = testing::word_text(1000000, 13);
  EXPECT_LT(m10_encode(text).size(), text.size() * 7 / 10);
  // A long run costs a literal and then 2 bytes per 254 copies before the
  // dictionary takes those pairs in as well.
  EXPECT_LT(m10_encode(Bytes(1000000, 0)).size(), 2000u);
  // Incompressible data grows by about a ninth (flag bit per literal).
  const Bytes noise = testing::random_bytes(100000, 14);
  EXPECT_LT(m10_encode(noise).size(), noise.size() * 115 / 100);
}

TEST(M10Encoder, AMemberDoesNotDependOnTheMembersBeforeIt) {
  // The link table is kept per thread: a member that recycled entries must
  // leave it as clear as a new thread finds it.
  const Bytes small = testing::word_text(3000, 15);
  Bytes big = testing::random_bytes(60000, 16);
  const Bytes text = testing::word_text(200000, 17);
  big.insert(big.end(), text.begin(), text.end());
  Bytes on_new_thread;
  std::thread([&] { on_new_thread = m10_encode(small); }).join();
  EXPECT_EQ(m10_encode(small), on_new_thread);
  EXPECT_TRUE(decode(m10_encode(big)) == big);
  EXPECT_EQ(m10_encode(small), on_new_thread);
}

}  // namespace
}  // namespace sfx
