// Helpers for the method 10 tests: a stream writer for hand-made streams, a
// read-only view of the decoder's state block (its layout is fixed), data
// generators, and decoding through the shared harness.
#ifndef SFX_TESTS_M10_TEST_UTIL_H_
#define SFX_TESTS_M10_TEST_UTIL_H_

#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "codecs/m10/decoder.h"
#include "decoder_harness.h"
#include "sample_data.h"
#include "util/bit_writer.h"

namespace sfx::testing {

using Bytes = std::vector<uint8_t>;

// The shared bit writer with the symbols of each mode.
class StreamWriter : public BitWriter {
 public:
  // Flagged mode: flag 0 and the byte; flag 1 and a width-bit code.
  void flagged_literal(uint8_t b) {
    put(0, 1);
    put(b, 8);
  }
  void flagged_code(uint32_t code, unsigned width) {
    put(1, 1);
    put(code, width);
  }
  // Plain mode: the value is code + 256; a literal b is 255 - b.
  void plain_literal(uint8_t b, unsigned width) { put(255u - b, width); }
  void plain_code(uint32_t code, unsigned width) { put(code + 256u, width); }
};

// Offsets of the state block's fields.
struct StateView {
  const uint8_t* p;
  unsigned u16(size_t off) const { return unsigned{p[off]} | unsigned{p[off + 1]} << 8; }
  unsigned code_width() const { return p[0]; }
  unsigned width_limit() const { return u16(1); }
  bool flagged() const { return p[3] != 0; }
  unsigned top_code() const { return u16(4); }
  unsigned scan_pos() const { return u16(12); }
  unsigned recent_count() const { return u16(16); }
  unsigned bit_pos() const { return u16(26); }
  unsigned resume_point() const { return u16(32); }
  int prefix(unsigned e) const { return static_cast<int16_t>(u16(7970 + 2 * e)); }
  unsigned suffix(unsigned e) const { return p[23842 + e]; }
  unsigned age(unsigned e) const { return p[31778 + e]; }
};

// A state block of exactly the decoder's size, so that the sanitizer build
// catches any access beyond it.
struct M10Block {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(m10_state_size(), 0xA5);
  M10Block() { m10_init(bytes.data()); }
  StateView view() const { return StateView{bytes.data()}; }
};

inline DriveResult m10_drive(std::span<const uint8_t> stream, size_t chunk, uint16_t space) {
  M10Block block;
  return drive_decoder([&](const uint8_t* i, uint16_t& ic, uint8_t* o, uint16_t& oc,
                           uint8_t f) { return m10_decode(i, ic, o, oc, block.bytes.data(), f); },
                       stream, chunk, space);
}

// Words from a small vocabulary with punctuation: compresses like text.
inline Bytes word_text(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> words;
  for (int i = 0; i < 3000; ++i) {
    std::string w;
    const int len = 2 + static_cast<int>(rng() % 9);
    for (int k = 0; k < len; ++k) w.push_back(static_cast<char>('a' + rng() % 26));
    words.push_back(w);
  }
  Bytes out;
  while (out.size() < n) {
    // Zipf-like choice: low indices are common.
    const size_t idx = static_cast<size_t>(rng() % 3000) * (rng() % 3000) / 3000;
    out.insert(out.end(), words[idx].begin(), words[idx].end());
    const uint32_t r = rng() % 20;
    out.push_back(r == 0 ? '\n' : r == 1 ? ',' : ' ');
  }
  out.resize(n);
  return out;
}

}  // namespace sfx::testing

#endif  // SFX_TESTS_M10_TEST_UTIL_H_
