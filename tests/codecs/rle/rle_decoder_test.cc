#include "codecs/rle/decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codecs/rle/encoder.h"
#include "decoder_harness.h"
#include "lockstep.h"
#include "oracles/rle_oracle.h"
#include "sample_data.h"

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
// and escapes at the very end, and encoded data, against the oracle: every
// call's output the next bytes of the oracle's, for chunks and spaces down
// to one byte. The members follow one another as in a run of the stub, so
// each opens with the last literal the one before it left.
TEST(RleDecoder, MatchesTheOracleCallByCall) {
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
  std::vector<Bytes> members;
  for (int n = 0; n < 150; ++n) members.push_back(stream(1 + rng() % 3000));
  for (const Bytes& data : {testing::runs(20000), testing::escape_heavy(20000),
                            testing::text_like(20000), testing::random_bytes(5000)})
    members.push_back(rle_encode(data));
  members.push_back({0x90, 0x05, 0x41, 0x90});  // a run of the last member's literal; a lone 0x90

  for (const testing::SplitPlan& split : testing::standard_splits(1, 7)) {
    RunExpander rle;
    uint8_t last = rle.rle_last = 0x5A;
    for (size_t n = 0; n < members.size(); ++n) {
      const oracle::Output want = oracle::rle(members[n], last, testing::oracle_limit());
      rle_init(rle);
      const testing::LockstepResult r =
          testing::hold_to_oracle([&](const uint8_t* i, uint16_t& ic, uint8_t* o, uint16_t& oc,
                                      uint8_t f) { return rle_decode(rle, i, ic, o, oc, f); },
                                  members[n], want, split);
      ASSERT_TRUE(r.ok()) << r.fault << ": member " << n << ", chunks up to " << split.chunk_max
                          << ", space " << split.out_lo << ".." << split.out_hi;
      ASSERT_EQ(r.run.status, DriveStatus::done) << "member " << n;
    }
  }
}

}  // namespace
}  // namespace sfx
