/*
 * Checks rle_decode on short inputs with hand-worked outputs, through the drive_decoder harness
 * over several chunk and space sizes, and by direct calls where the counts of a single call
 * matter. The RunExpander belongs to the test, so its state can be inspected or carried from one
 * member to the next.
 */
#include "decoders/rle_decoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "decoder_harness.h"

namespace sfx {
namespace {

using Bytes = std::vector<uint8_t>;

// rle_init runs here for every member, but the caller keeps rle, so state that the init leaves
// alone passes between runs.
testing::DriveResult run(RunExpander& rle, const Bytes& in, size_t chunk, uint16_t space) {
  rle_init(rle);
  return testing::drive_decoder([&](const uint8_t* i, uint16_t& ic, uint8_t* o, uint16_t& oc,
                                    uint8_t f) { return rle_decode(rle, i, ic, o, oc, f); },
                                in, chunk, space);
}

struct Case {
  const char* what;
  Bytes in;
  Bytes out;
};

TEST(RleDecoder, CasesInOnePieceAndSplit) {
  const Case cases[] = {
      {"worked example",
       {0x41, 0x90, 0x05, 0x42, 0x90, 0x00, 0x90, 0x03},
       {0x41, 0x41, 0x41, 0x41, 0x41, 0x42, 0x90, 0x42, 0x42}},
      {"count 1 writes nothing", {0x41, 0x90, 0x01}, {0x41}},
      {"run after an escaped 0x90 repeats the literal before it",
       {0x41, 0x90, 0x00, 0x90, 0x04},
       {0x41, 0x90, 0x41, 0x41, 0x41}},
      {"lone 0x90 at the end", {0x41, 0x42, 0x90}, {0x41, 0x42}},
      {"empty member", {}, {}},
  };
  for (const Case& c : cases) {
    // Chunks of 1 part a 0x90 from its count, and a space of 1 leaves runs to be finished on later
    // calls.
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{4096}}) {
      for (uint16_t space : {uint16_t{1}, uint16_t{2}, uint16_t{501}}) {
        RunExpander rle;
        const auto r = run(rle, c.in, chunk, space);
        EXPECT_TRUE(r.done) << c.what;
        EXPECT_EQ(r.output, c.out) << c.what << " chunk " << chunk << " space " << space;
      }
    }
  }
}

TEST(RleDecoder, RunLeftOwedAcrossCalls) {
  RunExpander rle;
  rle_init(rle);
  const Bytes in = {0x41, 0x90, 0xFF, 0x90, 0xFF, 0x90, 0xFF};
  Bytes out(4096);
  // The first run makes 1 + 254 = 255 bytes and the second brings 509, 8 more than the 501 that
  // fit.
  uint16_t ic = 7, oc = 501;
  EXPECT_EQ(rle_decode(rle, in.data(), ic, out.data(), oc, 1), 0);
  EXPECT_EQ(ic, 5);
  EXPECT_EQ(oc, 501);
  EXPECT_EQ(rle.rle_pending, 8);
  uint16_t ic2 = 2, oc2 = 501;
  EXPECT_EQ(rle_decode(rle, in.data() + 5, ic2, out.data(), oc2, 1), 1);
  EXPECT_EQ(ic2, 2);
  EXPECT_EQ(oc2, 8 + 254);  // 763 bytes in all
}

TEST(RleDecoder, LastLiteralCarriesToTheNextMember) {
  RunExpander rle;
  run(rle, {0x5A}, 16, 600);
  const auto r = run(rle, {0x90, 0x03}, 16, 600);
  EXPECT_EQ(r.output, (Bytes{0x5A, 0x5A}));
}

}  // namespace
}  // namespace sfx
