// Method 11 encoder: round trips through the decoder, the shape of the code
// table it writes (leaf limit, smallest width), that matches reach far back
// and into the initial spaces, that long matches go in pieces where only
// some lengths have a symbol; and its code: lengths that make a complete
// code within the limit, a table that leads each code to its symbol.
#include "codecs/m11/encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codecs/m11/decoder.h"
#include "codecs/m11/encoder_codes.h"
#include "codecs/work_area.h"
#include "decoder_harness.h"
#include "sample_data.h"
#include "sfxbuild/pack.h"

namespace sfx {
namespace {

using Bytes = std::vector<uint8_t>;

struct WorkArea {
  alignas(16) uint8_t bytes[work_area_bytes];
  alignas(64) uint8_t fast[fast_area_bytes];
};

testing::DriveResult decode(const Bytes& in, size_t chunk, uint16_t space) {
  auto work = std::make_unique<WorkArea>();
  m11_init(work->bytes, work->fast);
  return testing::drive_decoder([&](const uint8_t* i, uint16_t& ic, uint8_t* o, uint16_t& oc,
                                    uint8_t f) { return m11_decode(i, ic, o, oc, work->bytes, f); },
                                in, chunk, space);
}

Bytes random_bytes(std::mt19937& rng, size_t n) {
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

Bytes text_like(std::mt19937& rng, size_t n) {
  static const char* const words[] = {"the ",    "member ", "archive ",  "of ",     "and ",
                                      "data.\n", "code ",   "table ",    "window ", "spaces ",
                                      "a ",      "match ",  "distance ", "(see ",   "below) "};
  std::string s;
  while (s.size() < n) {
    s += words[rng() % 15];
    if (rng() % 7 == 0) s += std::to_string(rng() % 1000) + " ";
  }
  s.resize(n);
  return Bytes(s.begin(), s.end());
}

// Random bytes (every literal) and then copies of earlier pieces of every
// length from 3 to 255: far more than 315 different symbols before the
// encoder fits its leaf limit.
Bytes every_length(std::mt19937& rng) {
  Bytes b = random_bytes(rng, 4000);
  for (unsigned len = 3; len <= 255; ++len) {
    const size_t from = b.size() - 3000 + rng() % 2000;
    const Bytes piece(b.begin() + static_cast<ptrdiff_t>(from),
                      b.begin() + static_cast<ptrdiff_t>(from + len));
    b.insert(b.end(), piece.begin(), piece.end());
    const Bytes gap = random_bytes(rng, 5);
    b.insert(b.end(), gap.begin(), gap.end());
  }
  return b;
}

struct Header {
  unsigned n;
  unsigned width;
  unsigned largest;  // largest entry value
};

Header read_header(const Bytes& c) {
  Header h{c[0] | (unsigned{c[1]} << 8), c[2], 0};
  size_t bit = 24;
  for (unsigned k = 0; k < h.n; ++k) {
    unsigned v = 0;
    for (unsigned j = 0; j < h.width; ++j, ++bit) v |= ((c[bit / 8] >> (bit % 8)) & 1u) << j;
    h.largest = std::max(h.largest, v);
  }
  return h;
}

TEST(M11Encoder, RoundTripsAndTableShape) {
  std::mt19937 rng(3);
  Bytes spaces_then_text(300, ' ');
  const Bytes t = text_like(rng, 5000);
  spaces_then_text.insert(spaces_then_text.end(), t.begin(), t.end());
  Bytes all_values(256 * 4);
  for (size_t k = 0; k < all_values.size(); ++k) all_values[k] = static_cast<uint8_t>(k * 7);
  Bytes long_mixed = text_like(rng, 150000);  // position held at 65535
  const Bytes noise = random_bytes(rng, 20000);
  long_mixed.insert(long_mixed.begin() + 70000, noise.begin(), noise.end());

  const std::vector<std::pair<const char*, Bytes>> inputs = {
      {"empty", {}},
      {"one byte", {'A'}},
      {"one repeated byte", Bytes(70000, 'z')},
      {"spaces then text", spaces_then_text},
      {"every byte value", all_values},
      {"random", random_bytes(rng, 20000)},
      {"text", text_like(rng, 40000)},
      {"every match length", every_length(rng)},
      {"long mixed", long_mixed},
      {"records", testing::binary_like(300000)},
      {"long runs", testing::runs(300000)},
  };
  for (const auto& [what, data] : inputs) {
    const Bytes c = m11_encode(data);
    const Header h = read_header(c);
    EXPECT_GE(h.n, 2u) << what;
    EXPECT_LE(h.n, 629u) << what;
    EXPECT_EQ(h.n % 2, 0u) << what;
    EXPECT_EQ(h.width, static_cast<unsigned>(std::bit_width(h.largest)))
        << what << ": smallest width";
    for (const auto& [chunk, space] : {std::pair<size_t, uint16_t>{65024, 4096}, {5, 257}}) {
      const auto r = decode(c, chunk, space);
      EXPECT_TRUE(r.done) << what;
      EXPECT_TRUE(r.output == data) << what << " chunk " << chunk << ": " << r.output.size()
                                    << " of " << data.size() << " bytes";
    }
  }
  // The leaf limit is reached exactly: 315 leaves are 628 entries.
  EXPECT_EQ(read_header(m11_encode(every_length(rng))).n, 628u);
}

TEST(M11Encoder, MatchesReachFarBackAndIntoTheSpaces) {
  std::mt19937 rng(5);
  // A second copy of 6000 random bytes is a few matches 6000 bytes back.
  Bytes twice = random_bytes(rng, 6000);
  const Bytes copy = twice;
  twice.insert(twice.end(), copy.begin(), copy.end());
  const size_t once_size = m11_encode(copy).size();
  EXPECT_LT(m11_encode(twice).size(), once_size + 300);

  // 255 spaces are one match into the initial spaces: the tree holds only
  // that match and the end symbol.
  const Bytes spaces = m11_encode(Bytes(255, ' '));
  EXPECT_EQ(read_header(spaces).n, 2u);
  EXPECT_EQ(decode(spaces, 4096, 4096).output, Bytes(255, ' '));
}

TEST(M11Encoder, LongMatchesGoInPiecesWhereTheirLengthsHaveNoSymbol) {
  // Every byte value leaves 58 leaves to the match lengths; copies of 150
  // lengths from 100 to 249 from the 7000 bytes before them, between random
  // gaps of 5 bytes. A copy whose length has no symbol goes as two or three
  // matches, some 5 bytes in all; where the parse could not end a long match
  // at a length that has one, its copies would cost twice that.
  std::mt19937 rng(11);
  Bytes b = random_bytes(rng, 8000);
  for (unsigned len = 100; len < 250; ++len) {
    const size_t from = b.size() - 7000 + rng() % 6000;
    const Bytes piece(b.begin() + static_cast<ptrdiff_t>(from),
                      b.begin() + static_cast<ptrdiff_t>(from + len));
    b.insert(b.end(), piece.begin(), piece.end());
    const Bytes gap = random_bytes(rng, 5);
    b.insert(b.end(), gap.begin(), gap.end());
  }
  const Bytes c = m11_encode(b);
  EXPECT_EQ(read_header(c).n, 628u);
  EXPECT_LT(c.size(), 900 + 8000 + 150 * (5 + 8)) << "table, random bytes, gaps and copies";
  EXPECT_TRUE(decode(c, 65024, 4096).output == b);
}

// The sum over the codes of 2^(max_code_length - length): a complete code
// makes it 2^max_code_length exactly.
uint64_t kraft_sum(const std::vector<uint8_t>& lengths) {
  uint64_t sum = 0;
  for (uint8_t l : lengths)
    if (l != 0) sum += uint64_t{1} << (m11::max_code_length - l);
  return sum;
}

TEST(M11Codes, LengthsMakeACompleteCodeWithinTheLimit) {
  std::vector<uint64_t> fibonacci(40);  // the deepest tree for its counts
  fibonacci[0] = fibonacci[1] = 1;
  for (size_t k = 2; k < fibonacci.size(); ++k) fibonacci[k] = fibonacci[k - 1] + fibonacci[k - 2];
  std::vector<uint64_t> sparse(510, 0);
  sparse[7] = 3;
  sparse[300] = 1;
  sparse[509] = 1;
  struct Case {
    const char* what;
    std::vector<uint64_t> counts;
    std::vector<uint8_t> expected;  // empty: not checked one by one
  };
  const std::vector<Case> cases = {
      {"two symbols", {5, 0, 1}, {1, 0, 1}},
      {"a textbook case", {1, 1, 2, 4}, {3, 3, 2, 1}},
      {"unused symbols get no code", sparse, {}},
      {"315 alike", std::vector<uint64_t>(315, 7), {}},
      {"counts that would make a tree of 39 levels", fibonacci, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> lengths = m11::code_lengths(c.counts);
    ASSERT_EQ(lengths.size(), c.counts.size());
    EXPECT_EQ(kraft_sum(lengths), uint64_t{1} << m11::max_code_length);
    for (size_t s = 0; s < lengths.size(); ++s) {
      EXPECT_LE(lengths[s], m11::max_code_length);
      EXPECT_EQ(lengths[s] == 0, c.counts[s] == 0) << "symbol " << s;
    }
    if (!c.expected.empty()) {
      EXPECT_EQ(lengths, c.expected);
    }
  }
}

TEST(M11Codes, TheTableLeadsEachCodeToItsSymbol) {
  std::vector<uint64_t> counts(510, 0);
  for (unsigned s = 0; s < 510; s += 3) counts[s] = 1 + s % 17;
  const std::vector<std::vector<uint8_t>> cases = {
      {1, 1},  // two leaves: the root pair alone
      m11::code_lengths(std::vector<uint64_t>{9, 1, 1, 3, 0, 2}),
      m11::code_lengths(counts),
  };
  for (const std::vector<uint8_t>& lengths : cases) {
    std::vector<m11::Code> codes(510);
    const std::vector<uint16_t> entries = m11::build_table(lengths, codes);
    const size_t n = entries.size();
    const auto leaves = static_cast<size_t>(
        std::count_if(lengths.begin(), lengths.end(), [](uint8_t l) { return l != 0; }));
    ASSERT_EQ(n, 2 * (leaves - 1));
    for (unsigned s = 0; s < lengths.size(); ++s) {
      if (lengths[s] == 0) continue;
      ASSERT_EQ(codes[s].length, lengths[s]) << "symbol " << s;
      // The decoder's walk: from the root pair, one entry per bit.
      size_t pair = n - 2;
      for (unsigned k = 0;; ++k) {
        ASSERT_LT(k, codes[s].length) << "symbol " << s << ": its code ends inside the tree";
        const uint16_t e = entries[pair + ((codes[s].bits >> k) & 1u)];
        if (e >= n) {
          EXPECT_EQ(e, n + s) << "symbol " << s;
          EXPECT_EQ(k + 1, codes[s].length) << "symbol " << s;
          break;
        }
        ASSERT_EQ(e % 2, 0u);
        pair = e;
      }
    }
  }
}

TEST(M11Encoder, BlocksGiveTheSameOutputOnAnyThreads) {
  // Three blocks and a bit: matches near each block's start reach back into
  // the block before it, and the tail block is short.
  std::mt19937 rng(9);
  Bytes data = text_like(rng, 3 * 262144 + 5000);
  const Bytes noise = random_bytes(rng, 3000);
  std::copy(noise.begin(), noise.end(), data.begin() + 262144 - 1000);
  const Bytes in_order = m11_encode(data);
  TaskPool pool(4);
  const ParallelFor parallel = [&](size_t n, const LoopBody& body) { pool.parallel_for(n, body); };
  EXPECT_TRUE(m11_encode(data, &parallel) == in_order);
  const auto r = decode(in_order, 65024, 4096);
  EXPECT_TRUE(r.done);
  EXPECT_TRUE(r.output == data);
}

}  // namespace
}  // namespace sfx
