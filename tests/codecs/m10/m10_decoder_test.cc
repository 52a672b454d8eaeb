#include "codecs/m10/decoder.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "codecs/m10/encoder.h"
#include "codecs/m10/scan_variants.h"
#include "lockstep.h"
#include "m10_test_util.h"
#include "oracles/m10_oracle.h"

namespace sfx {
namespace {

using testing::Bytes;
using testing::M10Block;
using testing::StreamWriter;

struct Call {
  Bytes written;
  unsigned consumed;
  uint8_t done;
};

// Calls the decoder once on a block and returns what it reported.
Call call(M10Block& block, const uint8_t* in, uint16_t in_count, uint16_t space, uint8_t final) {
  Bytes out(space);
  uint16_t ic = in_count;
  uint16_t oc = space;
  const uint8_t done = m10_decode(in, ic, out.data(), oc, block.bytes.data(), final);
  out.resize(oc);
  return {out, ic, done};
}

// Feeds all of `in` (final 0) with 4096 bytes of space per call; returns
// the output. The block is left between calls, ready for inspection.
Bytes feed(M10Block& block, const Bytes& in) {
  Bytes all;
  size_t pos = 0;
  while (pos < in.size()) {
    const Call c = call(block, in.data() + pos, static_cast<uint16_t>(in.size() - pos), 4096, 0);
    EXPECT_EQ(c.done, 0);
    all.insert(all.end(), c.written.begin(), c.written.end());
    pos += c.consumed;
  }
  return all;
}

TEST(M10Decoder, FixedStreamsInOneCall) {
  struct Case {
    const char* what;
    Bytes in;
    uint8_t final;
    Bytes out;
  };
  const Case cases[] = {
      {"worked example", {0x82, 0x08, 0x1D}, 1, {0x41, 0x42, 0x41, 0x42}},
      {"empty member", {0x01}, 1, {}},
      {"empty member, end code seen before final", {0x01}, 0, {}},
      {"one literal, then the end code", {0x82, 0x02}, 1, {0x41}},
      {"symbols 90 00: one escaped 0x90", {0x20, 0x01, 0x04}, 1, {0x90}},
      {"symbols 41 90 06: a run", {0x82, 0x40, 0x32, 0x08}, 1, Bytes(6, 0x41)},
      {"entry code before any entry reads as FF", {0x07}, 1, {0xFF}},
      {"input ends inside the second literal", {0x82, 0x08}, 1, {0x41}},
      {"bytes behind the end code are ignored", {0x82, 0x02, 0xFF}, 1, {0x41}},
  };
  for (const Case& c : cases) {
    M10Block block;
    const Call r = call(block, c.in.data(), static_cast<uint16_t>(c.in.size()), 4096, c.final);
    EXPECT_EQ(r.done, 1) << c.what;
    EXPECT_EQ(r.consumed, c.in.size()) << c.what;
    EXPECT_EQ(r.written, c.out) << c.what;
  }
}

TEST(M10Decoder, WorkedExampleWithOneByteOfOutputPerCall) {
  const Bytes in = {0x82, 0x08, 0x1D};
  const Call expected[] = {
      {{0x41}, 1, 0}, {{0x42}, 1, 0}, {{0x41}, 0, 0}, {{0x42}, 0, 0}, {{}, 1, 1}};
  M10Block block;
  size_t pos = 0;
  for (size_t i = 0; i < std::size(expected); ++i) {
    const Call r = call(block, in.data() + pos, static_cast<uint16_t>(in.size() - pos), 1, 1);
    EXPECT_EQ(r.consumed, expected[i].consumed) << "call " << i;
    EXPECT_EQ(r.written, expected[i].written) << "call " << i;
    EXPECT_EQ(r.done, expected[i].done) << "call " << i;
    // The third call stops inside the string 41 42, the third byte partly used.
    if (i == 2) {
      EXPECT_EQ(block.view().resume_point(), 3u);
      EXPECT_EQ(block.view().bit_pos(), 4u);
    }
    pos += r.consumed;
  }
}

TEST(M10Decoder, WorkedExampleWithOneByteOfInputPerCall) {
  const Bytes in = {0x82, 0x08, 0x1D};
  M10Block block;
  Call r = call(block, &in[0], 1, 4096, 0);
  EXPECT_EQ(r.consumed, 1u);
  EXPECT_TRUE(r.written.empty());
  EXPECT_EQ(r.done, 0);
  EXPECT_EQ(block.view().resume_point(), 6u);  // seven bits of the literal read
  r = call(block, &in[1], 1, 4096, 0);
  EXPECT_EQ(r.consumed, 1u);
  EXPECT_EQ(r.written, (Bytes{0x41}));
  EXPECT_EQ(r.done, 0);
  r = call(block, &in[2], 1, 4096, 1);
  EXPECT_EQ(r.consumed, 1u);
  EXPECT_EQ(r.written, (Bytes{0x42, 0x41, 0x42}));
  EXPECT_EQ(r.done, 1);
}

uint8_t letter(size_t i) { return static_cast<uint8_t>('a' + i % 26); }
int literal_code(uint8_t b) { return -static_cast<int>(b) - 1; }

// Literal symbols alone fill the dictionary: 7936 of them make 7935 entries
// with all ages 2, so the first scan passes the whole dictionary.
TEST(M10Decoder, DictionaryFillsAtThe7936thSymbolAndRecyclesByAge) {
  StreamWriter w;
  for (size_t i = 0; i < 7936; ++i) w.flagged_literal(letter(i));
  ASSERT_EQ(w.bit_count() % 8, 0u);
  const Bytes filling = w.bytes();

  // One byte per call: the width follows the entry count in flagged mode.
  M10Block block;
  Bytes out;
  for (uint8_t b : filling) {
    const Call c = call(block, &b, 1, 4096, 0);
    ASSERT_EQ(c.consumed, 1u);
    out.insert(out.end(), c.written.begin(), c.written.end());
    const auto v = block.view();
    ASSERT_EQ(v.code_width(), std::max(1u, static_cast<unsigned>(std::bit_width(v.top_code()))));
    ASSERT_EQ(v.width_limit(), 1u << v.code_width());
  }
  EXPECT_EQ(block.view().top_code(), 7935u);
  EXPECT_EQ(block.view().code_width(), 13u);
  EXPECT_EQ(block.view().scan_pos(), 1u);
  EXPECT_EQ(block.view().prefix(7935), literal_code(letter(7934)));
  EXPECT_EQ(block.view().suffix(7935), letter(7935));

  // Eight more literals: the first scan replaces entry 2 and leaves scan_pos;
  // each later one stops at the next entry of age 1.
  StreamWriter more;
  for (size_t i = 7936; i < 7944; ++i) more.flagged_literal(letter(i));
  const Bytes more_out = feed(block, more.bytes());
  const auto v = block.view();
  EXPECT_EQ(v.top_code(), 7935u);
  EXPECT_EQ(v.code_width(), 13u);
  EXPECT_EQ(v.scan_pos(), 9u);
  EXPECT_EQ(v.prefix(2), literal_code(letter(7935)));
  EXPECT_EQ(v.suffix(2), letter(7936));
  EXPECT_EQ(v.prefix(9), literal_code(letter(7942)));
  EXPECT_EQ(v.age(9), 2u);   // newest
  EXPECT_EQ(v.age(2), 1u);   // made, then lowered by the next scan
  EXPECT_EQ(v.age(1), 1u);   // lowered once by the whole pass
  EXPECT_EQ(v.age(10), 1u);  // likewise, not reached since
  EXPECT_EQ(v.suffix(10), letter(10));

  // The replaced entries now stand for their new strings.
  StreamWriter use;
  use.flagged_code(2, 13);
  use.flagged_code(9, 13);
  use.flagged_code(0, 13);
  Bytes in = use.bytes();
  const Call end = call(block, in.data(), static_cast<uint16_t>(in.size()), 4096, 1);
  EXPECT_EQ(end.done, 1);
  EXPECT_EQ(end.written, (Bytes{letter(7935), letter(7936), letter(7942), letter(7943)}));

  out.insert(out.end(), more_out.begin(), more_out.end());
  Bytes letters;
  for (size_t i = 0; i < 7944; ++i) letters.push_back(letter(i));
  EXPECT_EQ(out, letters);
}

// A stream built by hand: plain mode begins after 375 entry codes in the
// history (the first symbol, itself an entry code, not counted) and ends
// when the count falls to 374 again.
TEST(M10Decoder, PlainModeAfter375EntryCodesAndBack) {
  StreamWriter w;
  Bytes expected;
  // Symbol k is read with top_code = k - 2 (from k = 3 on).
  w.flagged_code(1, 1);    // 1: no entry yet, reads as FF
  w.flagged_literal('A');  // 2: makes entry 1 (a self loop, never used)
  w.flagged_literal('A');  // 3: makes entry 2 = "AA"
  expected = {0xFF, 'A', 'A'};
  for (int k = 4; k <= 378; ++k)
    w.flagged_code(2, static_cast<unsigned>(std::bit_width(unsigned(k - 2))));
  // Update 378 brings 375 entry codes: plain mode, width 9 -> 10 at once.
  for (int k = 379; k <= 800; ++k)
    w.plain_code(2, static_cast<unsigned>(std::bit_width(unsigned(k - 2 + 256))));
  for (int k = 4; k <= 800; ++k) expected.insert(expected.end(), {'A', 'A'});
  // Width 11 from entry 768 on. 126 literals push the count down to 374.
  for (int k = 801; k <= 926; ++k) w.plain_literal('B', 11);
  expected.insert(expected.end(), 126, 'B');
  // Flagged again with the same width.
  w.flagged_literal('C');
  w.flagged_code(0, 11);
  expected.push_back('C');

  for (size_t chunk : {size_t{1}, size_t{4096}}) {
    for (uint16_t space : {uint16_t{1}, uint16_t{4096}}) {
      const auto r = testing::m10_drive(w.bytes(), chunk, space);
      EXPECT_TRUE(r.done);
      EXPECT_EQ(r.output, expected) << "chunk " << chunk << " space " << space;
    }
  }
}

TEST(M10Decoder, DamagedChainsEndTheMember) {
  struct Case {
    const char* what;
    Bytes stream;
    Bytes out;
  };
  std::vector<Case> cases;
  {
    StreamWriter w;  // entry 1's prefix is entry 1
    w.flagged_code(1, 1);
    w.flagged_literal('x');
    w.flagged_code(1, 1);
    w.flagged_literal('y');
    w.flagged_code(0, 1);
    cases.push_back({"prefix chain loop", w.bytes(), {0xFF, 'x'}});
  }
  for (unsigned bad : {8000u, 5000u}) {
    // 4097 literals make width 13; the code `bad` is read as FF and becomes
    // the prefix of entry 4098, which is then used.
    StreamWriter w;
    Bytes out;
    for (size_t i = 0; i < 4097; ++i) {
      w.flagged_literal(letter(i));
      out.push_back(letter(i));
    }
    w.flagged_code(bad, 13);
    w.flagged_literal('Z');
    w.flagged_code(4098, 13);
    w.flagged_literal('y');
    w.flagged_code(0, 13);
    out.insert(out.end(), {0xFF, 'Z'});
    cases.push_back({bad > 7935 ? "prefix above 7935" : "prefix above top_code", w.bytes(), out});
  }
  for (const Case& c : cases) {
    for (size_t chunk : {size_t{1}, size_t{3}, size_t{4096}}) {
      for (uint16_t space : {uint16_t{1}, uint16_t{501}}) {
        const auto r = testing::m10_drive(c.stream, chunk, space);
        EXPECT_TRUE(r.done) << c.what;
        EXPECT_EQ(r.output, c.out) << c.what << " chunk " << chunk << " space " << space;
      }
    }
  }
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes repeated(const Bytes& block, size_t n) {
  Bytes out;
  while (out.size() < n) out.insert(out.end(), block.begin(), block.end());
  out.resize(n);
  return out;
}

TEST(M10Decoder, SameResultWhateverTheSplit) {
  const Bytes with_escapes = {0x41, 0x90, 0x90, 0x90, 0x42, 0x42, 0x42,
                              0x42, 0x42, 0x90, 0x00, 0x90, 0x05, 0x43};
  struct Case {
    const char* what;
    Bytes stream;
  };
  const Case cases[] = {
      {"worked example", {0x82, 0x08, 0x1D}},
      {"run across symbols", {0x82, 0x40, 0x32, 0x08}},
      {"no end code", {0x82, 0x08}},
      {"text", m10_encode(testing::word_text(30000, 1))},
      {"escapes and long runs",
       m10_encode(concat({repeated(with_escapes, 3000), Bytes(70000, 0x90), Bytes(70000, 'r')}))},
      // Fills the dictionary and recycles; plain mode in the repeated part.
      {"mixed", m10_encode(concat({testing::word_text(60000, 2), testing::random_bytes(20000, 3),
                                   repeated(testing::word_text(700, 4), 40000)}))},
  };
  for (const Case& c : cases) {
    const auto whole = testing::m10_drive(c.stream, 65024, 4096);
    ASSERT_TRUE(whole.done) << c.what;
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{4096}}) {
      for (uint16_t space : {uint16_t{1}, uint16_t{2}, uint16_t{501}, uint16_t{4096}}) {
        const auto r = testing::m10_drive(c.stream, chunk, space);
        EXPECT_TRUE(r.done) << c.what;
        EXPECT_EQ(r.consumed, c.stream.size()) << c.what;
        EXPECT_TRUE(r.output == whole.output) << c.what << " chunk " << chunk << " space " << space;
      }
    }
  }
}

// Several MB of varied data reach what small cases never do: a full
// dictionary with recycling, width 13, plain mode and back. The state block
// is inspected between calls.
TEST(M10Decoder, LongInputReachesFullDictionaryAndBothModes) {
  const Bytes data =
      concat({testing::word_text(1500000, 5), testing::random_bytes(300000, 6),
              repeated(testing::random_bytes(3000, 7), 800000), testing::word_text(1500000, 8),
              testing::random_bytes(300000, 9), repeated(testing::word_text(5000, 10), 800000)});
  const Bytes stream = m10_encode(data);

  M10Block block;
  Bytes out;
  size_t pos = 0;
  unsigned max_top = 0, mode_switches = 0, scan_moves = 0, calls_while_plain = 0;
  bool flagged = true, full = false;
  unsigned scan_pos = 1;
  for (;;) {
    const uint16_t n = static_cast<uint16_t>(std::min<size_t>(stream.size() - pos, 65024));
    const Call c = call(block, stream.data() + pos, n, 501, pos + n == stream.size());
    out.insert(out.end(), c.written.begin(), c.written.end());
    pos += c.consumed;
    if (c.done) break;
    const auto v = block.view();
    max_top = std::max(max_top, v.top_code());
    if (full) {  // once full, the dictionary stays full at width 13
      ASSERT_EQ(v.top_code(), 7935u);
      ASSERT_EQ(v.code_width(), 13u);
    }
    full = v.top_code() == 7935;
    if (v.flagged() != flagged) ++mode_switches;
    flagged = v.flagged();
    if (!flagged) ++calls_while_plain;
    if (v.scan_pos() != scan_pos) ++scan_moves;
    scan_pos = v.scan_pos();
  }
  EXPECT_TRUE(out == data);
  EXPECT_EQ(pos, stream.size());
  EXPECT_EQ(max_top, 7935u);
  EXPECT_GT(scan_moves, 1000u);
  EXPECT_GE(mode_switches, 4u);  // into plain mode and back, twice
  EXPECT_GT(calls_while_plain, 100u);
}

// Call by call as the oracle reads the stream, with either scan and
// whatever an earlier member left in the state block: on sound streams of
// every kind, on streams cut short, and on damaged ones.
TEST(M10Decoder, MatchesTheOracleCallByCall) {
  struct Case {
    const char* what;
    Bytes stream;
  };
  std::vector<Case> cases = {
      // Text, records and noise fill the dictionary and recycle.
      {"text", m10_encode(testing::text_like(80000, 21))},
      {"binary records", m10_encode(testing::binary_like(80000, 22))},
      {"runs", m10_encode(testing::runs(100000, 23))},
      {"escapes", m10_encode(testing::escape_heavy(40000, 24))},
      {"noise then text",
       m10_encode(concat({testing::random_bytes(12000, 25), testing::text_like(40000, 26)}))},
      {"garbage", testing::random_bytes(20000, 27)},
  };
  {
    Bytes cut = cases[0].stream;
    cut.resize(cut.size() / 2);
    cases.push_back({"text cut short", cut});
    Bytes flipped = cases[4].stream;
    for (size_t i = 9000; i < flipped.size(); i += 3001) flipped[i] ^= 0x24;
    cases.push_back({"noise then text, bits flipped", flipped});
  }
  for (const Variant<M10PlaneCodec>& scan : m10_scan_variants::all) {
    if (!m10_scan_variants::set.force(scan.name)) continue;
    for (const Case& c : cases) {
      const oracle::Output want = oracle::m10(c.stream, testing::oracle_limit());
      for (const testing::SplitPlan& split : testing::standard_splits(1, 11)) {
        for (const uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x5A}}) {
          std::vector<uint8_t> state(m10_state_size(), fill);
          m10_init(state.data());
          const testing::LockstepResult r = testing::hold_to_oracle(
              StateBlockDecoder{m10_decode, state.data()}, c.stream, want, split);
          EXPECT_TRUE(r.ok()) << r.fault << ": " << scan.name << ", " << c.what << ", chunks up to "
                              << split.chunk_max << ", space " << split.out_lo << ".."
                              << split.out_hi << ", fill " << int{fill};
        }
      }
    }
  }
  m10_scan_variants::set.select();
}

}  // namespace
}  // namespace sfx
