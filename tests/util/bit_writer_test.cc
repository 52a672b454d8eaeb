// The bit writer on fixed vectors worked out by hand.
#include "util/bit_writer.h"

#include <gtest/gtest.h>

#include <vector>

namespace sfx {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr unsigned flush_op = 99;  // an Op with this width calls flush()

struct Op {
  uint32_t value;
  unsigned nbits;
};

struct Case {
  const char* what;
  std::vector<Op> ops;
  Bytes out;
  uint64_t bits;
};

TEST(BitWriter, FixedVectors) {
  const Case cases[] = {
      {"nothing written", {}, {}, 0},
      {"single bits fill a byte from bit 0", {{1, 1}, {0, 1}, {1, 1}}, {0x05}, 3},
      // 0x41 = 001000001 and 0x42 = 001000010: the second code's low 7 bits
      // fill the top of byte 1, its top 2 bits the bottom of byte 2.
      {"two 9-bit codes", {{0x41, 9}, {0x42, 9}}, {0x41, 0x84, 0x00}, 18},
      {"bits above nbits are not written", {{0xFF, 3}, {0, 5}}, {0x07}, 8},
      {"a zero-bit field writes nothing", {{0xFFFF, 0}, {0x5, 4}}, {0x05}, 4},
      // 0x7F | 0x89ABCDEF << 7 = 0x44D5E6F7FF.
      {"32 bits behind 7", {{0x7F, 7}, {0x89ABCDEFu, 32}}, {0xFF, 0xF7, 0xE6, 0xD5, 0x44}, 39},
      {"16 bits across three bytes", {{0x3, 4}, {0xBEEF, 16}}, {0xF3, 0xEE, 0x0B}, 20},
      {"flush pads with zeros", {{1, 1}, {0, flush_op}, {1, 1}}, {0x01, 0x01}, 9},
      {"flush on a byte boundary adds nothing",
       {{0xAB, 8}, {0, flush_op}, {0xCD, 8}},
       {0xAB, 0xCD},
       16},
  };
  for (const Case& c : cases) {
    BitWriter w;
    for (const Op& op : c.ops) {
      if (op.nbits == flush_op) {
        w.flush();
      } else {
        w.put(op.value, op.nbits);
      }
    }
    EXPECT_EQ(w.bit_count(), c.bits) << c.what;
    EXPECT_EQ(w.bytes(), c.out) << c.what;
    EXPECT_EQ(w.finish(), c.out) << c.what;
  }
}

TEST(BitWriter, BytesLeavesTheWriterWhereItWas) {
  BitWriter w;
  w.put(0x3, 2);
  EXPECT_EQ(w.bytes(), (Bytes{0x03}));
  w.put(0x1, 1);  // lands beside the first two bits, not in a new byte
  EXPECT_EQ(w.bytes(), (Bytes{0x07}));
  EXPECT_EQ(w.bit_count(), 3u);
}

TEST(BitWriter, FinishStartsAgainEmpty) {
  BitWriter w;
  w.put(0x1FF, 9);
  EXPECT_EQ(w.finish(), (Bytes{0xFF, 0x01}));
  EXPECT_EQ(w.bit_count(), 0u);
  w.put(0x2, 2);
  EXPECT_EQ(w.finish(), (Bytes{0x02}));
}

}  // namespace
}  // namespace sfx
