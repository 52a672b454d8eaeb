// Method 11 encoder: round trips through the decoder, the shape of the code
// table it writes (leaf limit, smallest width), and that matches reach far
// back and into the initial spaces.
#include "codecs/m11/encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sfxbuild/pack.h"
#include "decoder_harness.h"
#include "codecs/m11/decoder.h"
#include "codecs/work_area.h"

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
