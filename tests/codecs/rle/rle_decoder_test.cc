#include "codecs/rle/decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "decoder_harness.h"
#include "reference/decoder_diff.h"
#include "reference/rle_decoder_ref.h"

namespace sfx {
namespace {

using Bytes = std::vector<uint8_t>;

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

// Streams of every kind the rule knows, with escapes, counts 0, 1 and 255
// and escapes at the very end, against the decoder the fast loop replaced:
// the same counts and bytes on every call, for chunks and spaces down to
// one byte.
TEST(RleDecoder, MatchesTheReferenceCallByCall) {
  std::mt19937 rng(3);
  // Escapes one byte in four, in forty or in four hundred: short stretches
  // of literals and long ones.
  auto stream = [&](size_t size) {
    const uint32_t spread = 4 * (rng() % 3 == 0 ? 1 : rng() % 2 == 0 ? 10 : 100);
    Bytes b(size);
    for (uint8_t& x : b) {
      const uint32_t r = rng() % (spread + 3);
      x = r == 0 ? run_escape_byte : r == 1 ? 0 : r == 2 ? 1 : r == 3 ? 0xFF : rng() % 256;
      if (r > 3 && x == run_escape_byte) x = 0x91;  // escapes come only from r == 0
    }
    return b;
  };
  struct Split {
    uint16_t chunk;
    bool vary_chunk;
    uint16_t out_lo, out_hi;
  };
  const Split splits[] = {
      {65024, false, 4096, 4096}, {4096, true, 501, 4096}, {7, true, 1, 300},
      {1, false, 1, 1},           {300, true, 255, 256},   {2, true, 1, 4096},
  };
  for (int n = 0; n < 150; ++n) {
    const Bytes in = stream(1 + rng() % 3000);
    for (const Split& s : splits) {
      ref::SplitPlan plan;
      plan.seed = 1 + static_cast<uint32_t>(n);
      plan.chunk_max = s.chunk;
      plan.vary_chunk = s.vary_chunk;
      plan.out_lo = s.out_lo;
      plan.out_hi = s.out_hi;
      RunExpander fast, reference;
      fast.rle_last = reference.rle_last = static_cast<uint16_t>(rng() % 256);
      rle_init(fast);
      ref::rle_init(reference);
      const std::string diff = ref::first_difference(
          [&](const uint8_t* i, uint16_t& ic, uint8_t* o, uint16_t& oc, uint8_t f) {
            return rle_decode(fast, i, ic, o, oc, f);
          },
          [&](const uint8_t* i, uint16_t& ic, uint8_t* o, uint16_t& oc, uint8_t f) {
            return ref::rle_decode(reference, i, ic, o, oc, f);
          },
          in, plan);
      ASSERT_EQ(diff, "") << "stream " << n << ", chunk " << s.chunk << ", space " << s.out_lo
                          << ".." << s.out_hi;
      EXPECT_EQ(fast.rle_last, reference.rle_last);
    }
  }
}

}  // namespace
}  // namespace sfx
