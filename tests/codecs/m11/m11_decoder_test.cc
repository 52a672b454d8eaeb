// Method 11 decoders, the fast one and the work-area one, each through the
// same cases: hand-built streams (code table, codes, distances written bit
// by bit), calls cut at chosen points, out-of-limit tables, and one
// split-invariance table over hand-built, encoded and random members.
#include "codecs/m11/decoder.h"
#include "codecs/m11/work_area_decoder.h"
#include "codecs/work_area.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "codecs/m11/encoder.h"
#include "decoder_harness.h"
#include "lockstep.h"
#include "oracles/m11_oracle.h"
#include "util/bit_writer.h"

namespace sfx {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr unsigned end_symbol = 256;
constexpr unsigned match_symbol(unsigned length) { return 254 + length; }

// The fixed distance prefix code, each P's code as the bits are taken.
const char* const prefix_code_bits[64] = {
    "000",      "0100",     "0010",     "0011",     "10000",    "01100",    "01010",    "01110",
    "10001",    "01101",    "01011",    "01111",    "101000",   "100100",   "101100",   "101010",
    "100110",   "101110",   "101001",   "100101",   "101101",   "101011",   "100111",   "101111",
    "1100000",  "1110000",  "1101000",  "1100100",  "1110100",  "1101100",  "1100010",  "1110010",
    "1101010",  "1100110",  "1110110",  "1101110",  "1100001",  "1110001",  "1101001",  "1100101",
    "1110101",  "1101101",  "1100011",  "1110011",  "1101011",  "1100111",  "1110111",  "1101111",
    "11110000", "11111000", "11110100", "11111100", "11110010", "11111010", "11110110", "11111110",
    "11110001", "11111001", "11110101", "11111101", "11110011", "11111011", "11110111", "11111111",
};

// Low distance bits once `written` bytes are out (position starts at 60).
unsigned nb_at(size_t written) {
  const size_t p = 60 + written;
  const size_t upper[] = {64, 128, 256, 512, 1024, 2048, 4096};
  for (unsigned nb = 0; nb < 7; ++nb)
    if (p < upper[nb]) return nb;
  return 7;
}

// The shared bit writer, with codes given in the order their bits are taken.
class StreamWriter {
 public:
  StreamWriter& put(uint32_t value, unsigned count) {
    bits_.put(value, count);
    return *this;
  }
  // A code written in the order its bits are taken, e.g. "110".
  StreamWriter& code(const std::string& bits) {
    for (char c : bits) bits_.put(c == '1' ? 1u : 0u, 1);
    return *this;
  }
  size_t bits() const { return bits_.bit_count(); }
  Bytes bytes() const { return bits_.bytes(); }

 private:
  BitWriter bits_;
};

// A chain-shaped tree: symbol k of the list has the code of k ones and a
// zero, the last one k ones. Its pairs lie from the root at N - 2 down.
struct Tree {
  std::vector<unsigned> symbols;
  std::vector<uint16_t> entries;

  explicit Tree(std::vector<unsigned> list) : symbols(std::move(list)) {
    const size_t k = symbols.size();
    const auto n = static_cast<uint16_t>(2 * (k - 1));
    entries.resize(n);
    for (size_t d = 0; d + 1 < k; ++d) {
      const size_t pair = n - 2 - 2 * d;
      entries[pair] = static_cast<uint16_t>(n + symbols[d]);
      entries[pair + 1] =
          d + 2 < k ? static_cast<uint16_t>(pair - 2) : static_cast<uint16_t>(n + symbols[d + 1]);
    }
  }
  std::string code(unsigned symbol) const {
    for (size_t d = 0; d < symbols.size(); ++d) {
      if (symbols[d] != symbol) continue;
      return std::string(d, '1') + (d + 1 < symbols.size() ? "0" : "");
    }
    ADD_FAILURE() << "symbol " << symbol << " not in the tree";
    return "";
  }
};

// Writes N, W and the entries.
void put_table(StreamWriter& w, const std::vector<uint16_t>& entries, unsigned width) {
  w.put(static_cast<uint32_t>(entries.size()), 16);  // N, little-endian
  w.put(width, 8);                                   // W
  for (uint16_t e : entries) w.put(e, width);
}

// Builds a member's stream and the output it must give: the history starts
// as 8192 spaces, and a match copies byte by byte from D bytes back.
struct Member {
  const Tree& tree;
  StreamWriter w;
  Bytes expect;

  // width 0: the smallest that holds the entries.
  explicit Member(const Tree& t, unsigned width = 0) : tree(t) {
    if (width == 0) {
      width = static_cast<unsigned>(
          std::bit_width(*std::max_element(t.entries.begin(), t.entries.end())));
    }
    put_table(w, t.entries, width);
  }
  Member& lit(uint8_t c) {
    w.code(tree.code(c));
    expect.push_back(c);
    return *this;
  }
  Member& lits(const std::string& s) {
    for (char c : s) lit(static_cast<uint8_t>(c));
    return *this;
  }
  // A match of length bytes, distance P * 2^nb + low + 1.
  Member& match(unsigned length, unsigned prefix, unsigned low, unsigned nb) {
    w.code(tree.code(match_symbol(length))).code(prefix_code_bits[prefix]).put(low, nb);
    copy(length, (size_t{prefix} << nb) + low + 1);
    return *this;
  }
  // A match at distance d with the nb that applies where it starts.
  Member& match_at(unsigned length, size_t d) {
    const unsigned nb = nb_at(expect.size());
    return match(length, static_cast<unsigned>((d - 1) >> nb),
                 static_cast<unsigned>((d - 1) & ((1u << nb) - 1)), nb);
  }
  Member& end() {
    w.code(tree.code(end_symbol));
    return *this;
  }
  void copy(unsigned length, size_t d) {
    for (unsigned k = 0; k < length; ++k) {
      const size_t at = expect.size();
      expect.push_back(at >= d ? expect[at - d] : ' ');
    }
  }
  Bytes bytes() const { return w.bytes(); }
};

// The fast decoder with its fast-path memory, or the work-area decoder in a
// state block of M11State's format part alone.
enum class Mode { fast, work_area };
const char* mode_name(Mode m) { return m == Mode::fast ? "Fast" : "WorkArea"; }
void PrintTo(Mode m, std::ostream* os) { *os << mode_name(m); }

struct WorkArea {
  Mode mode;
  std::vector<uint8_t> state;
  std::vector<uint8_t> fast;
  uint8_t* bytes;

  StateBlockDecoder decoder() {
    return {mode == Mode::fast ? m11_decode : m11_work_area_decode, bytes};
  }
};

// Offsets in the work area given by M11State's field order.
constexpr size_t resume_point_at = 8192 + 2 * 629 + 8;
constexpr size_t bit_count_at = resume_point_at + 1;

// No reliance on zeroed memory: both start filled.
std::unique_ptr<WorkArea> fresh_work(Mode mode) {
  auto work = std::make_unique<WorkArea>();
  work->mode = mode;
  work->state.assign(mode == Mode::fast ? work_area_bytes : m11_work_area_state_bytes, 0xA5);
  work->bytes = work->state.data();
  if (mode == Mode::fast) {
    work->fast.assign(fast_area_bytes, 0xA5);
    m11_init(work->bytes, work->fast.data());
  } else {
    m11_work_area_init(work->bytes);
  }
  return work;
}

testing::DriveResult decode(Mode mode, const Bytes& in, size_t chunk, uint16_t space) {
  auto work = fresh_work(mode);
  return testing::drive_decoder(work->decoder(), in, chunk, space, 16u << 20, 4u << 20);
}

testing::DriveResult decode_whole(Mode mode, const Bytes& in) {
  return decode(mode, in, std::max<size_t>(in.size(), 1), 4096);
}

// One call on a running decoder.
struct Call {
  uint8_t done;
  uint16_t in;
  Bytes out;
};
Call call(WorkArea& work, const uint8_t* input, size_t in_count, uint16_t space, uint8_t final) {
  Bytes out(space);
  auto ic = static_cast<uint16_t>(in_count);
  uint16_t oc = space;
  const uint8_t done = work.decoder()(input, ic, out.data(), oc, final);
  out.resize(oc);
  return {done, ic, out};
}

struct Case {
  std::string what;
  Bytes stream;
  Bytes expect;
};

// Reaches `written` bytes of output, then a match of 3 at the largest
// distance for `nb`: P = 63 and nb low bits of ones. A decoder with another
// nb takes a different number of bits and misreads the 'z' that follows.
Case nb_probe(size_t written, unsigned nb) {
  const unsigned rest = written < 8 ? 0 : static_cast<unsigned>((written - 1) % 255);
  std::vector<unsigned> symbols = {'x', 'z', match_symbol(3), match_symbol(255), end_symbol};
  if (rest >= 3) symbols.push_back(match_symbol(rest));
  const Tree tree(symbols);
  Member m(tree);
  if (written < 8) {
    for (size_t k = 0; k < written; ++k) m.lit('x');
  } else {
    m.lit('x');
    for (size_t k = 0; k < (written - 1) / 255; ++k) m.match_at(255, 1);
    if (rest != 0) m.match_at(rest, 1);
  }
  EXPECT_EQ(m.expect.size(), written);
  m.match(3, 63, (1u << nb) - 1, nb).lit('z').end();
  return {"nb " + std::to_string(nb) + " at " + std::to_string(written), m.bytes(), m.expect};
}

std::vector<Case> hand_built_cases() {
  std::vector<Case> cases;
  static const Tree start_tree({match_symbol(3), 'a', end_symbol});
  {
    Member m(start_tree, 9);
    m.match(3, 3, 0, 0).lit('a').end();  // D = 4 at the very start
    cases.push_back({"match at the start reads spaces", m.bytes(), Bytes{' ', ' ', ' ', 'a'}});
  }
  cases.push_back(nb_probe(3, 0));
  cases.push_back(nb_probe(4, 1));
  cases.push_back(nb_probe(4035, 6));
  cases.push_back(nb_probe(4036, 7));  // D = 8192 reaches 4156 bytes into the spaces

  static const Tree run_tree({'q', match_symbol(255), end_symbol});
  {
    Member m(run_tree);
    m.lit('q').match(255, 0, 0, 0).end();  // D = 1
    cases.push_back({"D = 1, L = 255 repeats the last byte", m.bytes(), Bytes(256, 'q')});
  }
  // The same table at the smallest width and wider ones.
  static const Tree small_tree({'h', 'i', match_symbol(3), '!', end_symbol});
  for (unsigned width : {9u, 12u, 16u}) {
    Member m(small_tree, width);
    m.lits("hi").match(3, 1, 0, 0).lit('!').end();  // D = 2
    cases.push_back(
        {"width " + std::to_string(width), m.bytes(), Bytes{'h', 'i', 'h', 'i', 'h', '!'}});
  }
  {
    // An odd inner reference within the table is followed as written:
    // root pair 4 = {'a', pair 1}, pair 1 = entries 1 and 2 = {'b', end}.
    StreamWriter w;
    put_table(w, {6 + 'z', 6 + 'b', 6 + end_symbol, 6 + 'z', 6 + 'a', 1}, 9);
    w.code("0").code("10").code("11");  // 'a', 'b', end
    cases.push_back({"odd inner reference", w.bytes(), Bytes{'a', 'b'}});
  }

  // Cut-off data with final set. W = 16 puts the codes on a byte boundary.
  static const Tree cut_tree({'a', 'b', 'c', 'd', match_symbol(5), end_symbol});
  {
    Member m(cut_tree, 16);
    m.lits("aaaaaa");
    m.w.code("11");  // the first two bits of 'd' (1110), then the data ends
    cases.push_back({"cut inside a code", m.bytes(), m.expect});
  }
  {
    Member m(cut_tree, 16);
    m.lits("aaaaaabcd");
    m.w.code(cut_tree.code(match_symbol(5)))
        .code(prefix_code_bits[2]);  // P = 2, its nb = 1 bit is cut
    EXPECT_EQ(m.w.bits() % 8, 0u);
    m.copy(5, 2 * 2 + 0 + 1);  // the missing low bit reads as 0
    cases.push_back({"cut inside the low bits", m.bytes(), m.expect});
  }
  {
    Member m(cut_tree, 16);
    m.lits("aaaaaabcd");
    m.w.code(cut_tree.code(match_symbol(5)))
        .code("1");  // the prefix begins "1"; three zero pad bits
    EXPECT_EQ(m.w.bits() % 8, 5u);
    m.copy(5, 4 * 2 + 0 + 1);  // "1000" + a zero fill bit is P = 4; low bit 0
    cases.push_back({"cut inside a prefix", m.bytes(), m.expect});
  }

  {
    // The prefix look-ahead appends 8 fill bits; the literal after the match
    // starts on the last real bit and ends in a fill bit, and is written.
    // The 7 fill bits left start no code: the member ends.
    static const Tree fill_tree({match_symbol(3), 'L', 'a', end_symbol});
    Member m(fill_tree, 16);
    m.lit('a');
    m.w.code(fill_tree.code(match_symbol(3)))  // "0": 4 real bits stay for the prefix
        .code(prefix_code_bits[0]);            // "000": D = 1 at nb 0
    m.copy(3, 1);
    m.w.code("1");  // the first bit of 'L' ("10"), the last real bit
    EXPECT_EQ(m.w.bits() % 8, 0u);
    m.expect.push_back('L');
    cases.push_back({"code through the prefix's fill bits", m.bytes(), m.expect});
  }

  // The all-zero path leads to a match: the pad bits of the last byte are
  // real zeros, then fill bits complete the match in progress and the
  // member ends at the next code start instead of copying without end.
  static const Tree zero_tree({match_symbol(3), 'a', end_symbol});
  {
    StreamWriter w;
    put_table(w, zero_tree.entries, 16);
    w.code("10").code("10");  // 'a', 'a'; the byte's last four bits are zeros
    // "0" match, "000" P = 0, nb 0: D = 1; then no real bits are left.
    cases.push_back({"zero path, one byte", w.bytes(), Bytes(5, 'a')});
    w.put(0, 8);
    // Three more matches of D = 1 use up the twelve zero bits (the third
    // completes on fill bits), then the member ends.
    cases.push_back({"zero path, two bytes", w.bytes(), Bytes(11, 'a')});
  }

  {
    // Every prefix value, at nb 7, against a history of period 7.
    static const Tree all_tree({'a', 'b', 'c', 'd', 'e', 'f', 'g', match_symbol(3),
                                match_symbol(255), match_symbol(204), end_symbol});
    Member m(all_tree);
    m.lits("abcdefg");
    for (int k = 0; k < 15; ++k) m.match_at(255, 7);
    m.match_at(204, 7);
    EXPECT_EQ(m.expect.size(), 4036u);
    for (unsigned p = 0; p < 64; ++p) m.match(3, p, (p * 37) & 127u, 7);
    m.end();
    cases.push_back({"every distance prefix", m.bytes(), m.expect});
  }
  return cases;
}

class M11Decoder : public ::testing::TestWithParam<Mode> {};

TEST_P(M11Decoder, HandBuiltStreams) {
  for (const Case& c : hand_built_cases()) {
    const auto r = decode_whole(GetParam(), c.stream);
    EXPECT_TRUE(r.done) << c.what;
    EXPECT_EQ(r.output, c.expect) << c.what;
  }
}

TEST_P(M11Decoder, MatchNeedsOneFreeByteBehindIt) {
  static const Tree tree({'a', match_symbol(255), end_symbol});
  Member m(tree);
  m.lit('a').match(255, 0, 0, 0).end();
  const Bytes& s = m.bytes();

  // 256 bytes of space: after 'a', 255 are left, exactly L: the match waits.
  auto work = fresh_work(GetParam());
  const Call first = call(*work, s.data(), s.size(), 256, 1);
  EXPECT_EQ(first.done, 0);
  EXPECT_EQ(first.out, Bytes{'a'});
  EXPECT_EQ(work->bytes[resume_point_at], 6);
  const Call second = call(*work, s.data() + first.in, s.size() - first.in, 256, 1);
  EXPECT_EQ(second.done, 1);
  EXPECT_EQ(second.out, Bytes(255, 'a'));

  // 257 bytes: L + 1 are left, the match is copied and the end follows.
  work = fresh_work(GetParam());
  const Call whole = call(*work, s.data(), s.size(), 257, 1);
  EXPECT_EQ(whole.done, 1);
  EXPECT_EQ(whole.out, Bytes(256, 'a'));
}

TEST_P(M11Decoder, LiteralThatFillsTheSpaceThenWindowIntoOutput) {
  static const Tree tree({'x', 'y', 'z', 'c', 'd', match_symbol(253), match_symbol(6), end_symbol});
  Member m(tree);
  m.lit('x').match(253, 0, 0, 0).lits("yz");  // 256 bytes, the last a literal
  const size_t first_call_bits = m.w.bits();
  // Next call: "cd", then D = 4 at 2 bytes into the call (nb 3: P 0, low 3):
  // "yz" from the window, then "cd" and "yz" from this call's output.
  m.lits("cd").match(6, 0, 3, 3).end();
  const Bytes& s = m.bytes();

  auto work = fresh_work(GetParam());
  const Call first = call(*work, s.data(), s.size(), 256, 1);
  EXPECT_EQ(first.done, 0);
  EXPECT_EQ(first.out.size(), 256u);
  EXPECT_EQ(work->bytes[resume_point_at], 5);
  EXPECT_LE(first.in * 8u, first_call_bits + 16);  // at most 16 bits held, never more taken
  const Call second = call(*work, s.data() + first.in, s.size() - first.in, 256, 1);
  EXPECT_EQ(second.done, 1);
  const std::string text(second.out.begin(), second.out.end());
  EXPECT_EQ(text, "cdyzcdyz");

  // Without the second part the next call ends the member with nothing.
  Member only(tree);
  only.lit('x').match(253, 0, 0, 0).lits("yz").end();
  work = fresh_work(GetParam());
  const Call a = call(*work, only.bytes().data(), only.bytes().size(), 256, 1);
  EXPECT_EQ(a.done, 0);
  const Call b = call(*work, only.bytes().data() + a.in, only.bytes().size() - a.in, 256, 1);
  EXPECT_EQ(b.done, 1);
  EXPECT_TRUE(b.out.empty());
}

TEST_P(M11Decoder, TableCutAtHeaderAndAtItsLastByte) {
  static const Tree tree({'h', 'i', match_symbol(3), '!', end_symbol});
  Member m(tree, 9);  // 3 + 8 * 9 / 8 = 12 bytes of header and table
  m.lits("hi").match(3, 1, 0, 0).lit('!').end();
  const Bytes& s = m.bytes();

  auto work = fresh_work(GetParam());
  const Call low = call(*work, s.data(), 1, 256, 0);  // only the low byte of N
  EXPECT_EQ(low.done, 0);
  EXPECT_EQ(low.in, 1);
  EXPECT_EQ(work->bytes[resume_point_at], 1);
  const Call table = call(*work, s.data() + 1, 11, 256, 0);  // the table ends with the input
  EXPECT_EQ(table.done, 0);
  EXPECT_EQ(table.in, 11);
  EXPECT_TRUE(table.out.empty());
  EXPECT_EQ(work->bytes[resume_point_at], 4);
  EXPECT_EQ(work->bytes[bit_count_at], 0);
  const Call codes = call(*work, s.data() + 12, s.size() - 12, 256, 1);
  EXPECT_EQ(codes.done, 1);
  EXPECT_EQ(codes.out, m.expect);
}

TEST_P(M11Decoder, OutOfLimitTablesEndTheMember) {
  const auto header = [](uint16_t n, uint8_t width) {
    Bytes b(2003, 0x55);  // would-be entries and codes behind the header
    b[0] = static_cast<uint8_t>(n);
    b[1] = static_cast<uint8_t>(n >> 8);
    b[2] = width;
    return b;
  };
  std::vector<Case> cases = {
      {"N = 0", header(0, 9), {}}, {"N = 1", header(1, 9), {}},   {"N = 630", header(630, 10), {}},
      {"W = 0", header(4, 0), {}}, {"W = 17", header(4, 17), {}},
  };
  {
    // Root pair 4 = {pair 0, 'c'}, pair 0 = {'a', 5}: 5 + 1 = N. Followed
    // as a pair, 5 would give 'c' on the next bit 0.
    StreamWriter w;
    put_table(w, {6 + 'a', 5, 6 + 'z', 6 + 'z', 0, 6 + 'c'}, 9);
    w.code("00").code("01").code("0").code("1");
    cases.push_back({"reference to the last entry", w.bytes(), Bytes{'a'}});
  }
  {
    // Root pair 2 = {'a', symbol 510}.
    StreamWriter w;
    put_table(w, {4 + 'b', 4 + end_symbol, 4 + 'a', 4 + 510}, 10);
    w.code("0").code("1").put(0, 10);
    cases.push_back({"symbol 510", w.bytes(), Bytes{'a'}});
  }
  {
    // The same bad entries where the walk never goes change nothing.
    StreamWriter w;
    put_table(w, {3, 4 + 510, 4 + 'a', 4 + end_symbol}, 10);
    w.code("0").code("0").code("1");
    cases.push_back({"bad entries never reached", w.bytes(), Bytes{'a', 'a'}});
  }
  {
    // A 16-bit entry far above N + 509.
    StreamWriter w;
    put_table(w, {0xFFFF, 0xFFFF, 4 + 'a', 0}, 16);
    w.code("0").code("1").code("0");
    cases.push_back({"entry 0xFFFF", w.bytes(), Bytes{'a'}});
  }
  for (const Case& c : cases) {
    const auto r = decode_whole(GetParam(), c.stream);
    EXPECT_TRUE(r.done) << c.what;
    EXPECT_EQ(r.calls, 1u) << c.what;
    EXPECT_EQ(r.output, c.expect) << c.what;
  }
}

Bytes random_bytes(std::mt19937& rng, size_t n) {
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

Bytes text_like(std::mt19937& rng, size_t n) {
  static const char* const words[] = {"the ",  "member ", "archive ", "of ",    "and ", "data\n",
                                      "code ", "table ",  "window ",  "space ", "a ",   "match "};
  std::string s;
  while (s.size() < n) s += words[rng() % 12];
  s.resize(n);
  return Bytes(s.begin(), s.end());
}

// A plausible table (valid header, random entries) with random codes.
Bytes random_member(std::mt19937& rng) {
  const auto n = static_cast<uint16_t>(2 + rng() % 628);
  const unsigned width = 1 + rng() % 16;
  StreamWriter w;
  w.put(n, 16).put(width, 8);
  for (uint16_t k = 0; k < n; ++k) {
    const unsigned kind = rng() % 3;
    const uint32_t v = kind == 0 ? rng() % n : kind == 1 ? n + rng() % 520 : rng();
    w.put(v, width);
  }
  const Bytes tail = random_bytes(rng, 1 + rng() % 600);
  Bytes out = w.bytes();
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

using Inputs = std::vector<std::pair<std::string, Bytes>>;

// Hand-built, encoded and random members.
Inputs split_inputs() {
  std::mt19937 rng(11);
  Inputs inputs;
  for (const Case& c : hand_built_cases()) inputs.emplace_back(c.what, c.stream);
  inputs.emplace_back("encoded empty", m11_encode({}));
  inputs.emplace_back("encoded text", m11_encode(text_like(rng, 30000)));
  inputs.emplace_back("encoded random", m11_encode(random_bytes(rng, 5000)));
  inputs.emplace_back("encoded spaces", m11_encode(Bytes(9000, ' ')));
  {
    Bytes long_text = text_like(rng, 70000);  // position reaches 65535
    const Bytes noise = random_bytes(rng, 3000);
    long_text.insert(long_text.begin() + 20000, noise.begin(), noise.end());
    inputs.emplace_back("encoded long", m11_encode(long_text));
  }
  for (int k = 0; k < 12; ++k)
    inputs.emplace_back("random member " + std::to_string(k), random_member(rng));
  return inputs;
}

TEST_P(M11Decoder, SplitInvariance) {
  for (const auto& [what, in] : split_inputs()) {
    const auto whole = decode_whole(GetParam(), in);
    ASSERT_TRUE(whole.done) << what;
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{4096}, size_t{65024}}) {
      for (uint16_t space : {uint16_t{256}, uint16_t{257}, uint16_t{600}, uint16_t{4096}}) {
        const auto r = decode(GetParam(), in, chunk, space);
        EXPECT_TRUE(r.done) << what << " chunk " << chunk << " space " << space;
        EXPECT_EQ(r.output, whole.output) << what << " chunk " << chunk << " space " << space;
        if (r.output != whole.output) return;  // one report per failing input is enough
      }
    }
  }
}

// The split inputs, a deep code tree (codes up to 40 bits, the long-code
// path), cut and damaged encoded members.
Inputs lockstep_inputs() {
  Inputs inputs = split_inputs();
  std::mt19937 rng(1111);
  {
    std::vector<unsigned> symbols;
    for (unsigned c = 'a'; c <= 'z'; ++c) symbols.push_back(c);
    for (unsigned l : {3u, 4u, 9u, 17u, 40u, 255u}) symbols.push_back(match_symbol(l));
    symbols.insert(symbols.begin() + 20, end_symbol);
    for (unsigned c = 0; c < 8; ++c) symbols.push_back(0x80 + c);
    const Tree deep(symbols);
    Member m(deep);
    const unsigned lengths[] = {3, 4, 9, 17, 40, 255};
    for (int k = 0; k < 3000; ++k) {
      if (m.expect.size() < 8 || rng() % 3 != 0) {
        const unsigned s = symbols[rng() % symbols.size()];
        m.lit(static_cast<uint8_t>(s < 256 ? s : 'q'));
      } else {
        m.match_at(lengths[rng() % 6], 1 + rng() % std::min<size_t>(m.expect.size(), 8192));
      }
    }
    m.end();
    inputs.emplace_back("deep tree", m.bytes());
  }
  const Bytes text = m11_encode(text_like(rng, 40000));
  for (size_t cut : {text.size() / 3, text.size() / 2 + 1, text.size() - 1})
    inputs.emplace_back("text cut at " + std::to_string(cut),
                        Bytes(text.begin(), text.begin() + cut));
  for (size_t flip : {size_t{5}, size_t{700}, text.size() / 2}) {
    Bytes damaged = text;
    damaged[flip] ^= 0x10;
    inputs.emplace_back("text flipped at " + std::to_string(flip), damaged);
  }
  return inputs;
}

// Against the oracle call by call: each call's output the next bytes of the
// oracle's, the same end.
TEST_P(M11Decoder, MatchesTheOracleCallByCall) {
  for (const auto& [what, in] : lockstep_inputs()) {
    const oracle::Output want = oracle::m11(in, testing::oracle_limit());
    for (const testing::SplitPlan& plan : testing::standard_splits(256, 5)) {
      auto work = fresh_work(GetParam());
      const testing::LockstepResult r = testing::hold_to_oracle(work->decoder(), in, want, plan);
      EXPECT_TRUE(r.ok()) << r.fault << ": " << what << ", chunks up to " << plan.chunk_max
                          << ", space " << plan.out_lo << ".." << plan.out_hi;
      EXPECT_EQ(r.run.status, DriveStatus::done) << what;
      if (!r.ok()) return;  // one report per failing input is enough
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, M11Decoder, ::testing::Values(Mode::fast, Mode::work_area),
                         [](const auto& info) { return std::string(mode_name(info.param)); });

// The work-area decoder against the fast one, from state blocks of the
// same fill: call by call the same bytes taken and written, the same
// output, the same end.
TEST(M11Modes, WorkAreaDecoderAgreesWithTheFastOneCallByCall) {
  for (const auto& [what, in] : lockstep_inputs()) {
    for (const testing::SplitPlan& plan : testing::standard_splits(256, 9)) {
      auto fast = fresh_work(Mode::fast);
      auto own = fresh_work(Mode::work_area);
      const std::string difference =
          testing::first_difference(fast->decoder(), own->decoder(), in, plan);
      EXPECT_EQ(difference, "") << what << ", chunks up to " << plan.chunk_max << ", space "
                                << plan.out_lo << ".." << plan.out_hi;
      if (!difference.empty()) return;  // one report per failing input is enough
    }
  }
}

}  // namespace
}  // namespace sfx
