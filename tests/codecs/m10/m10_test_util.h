// Helpers for the method 10 tests: a stream writer for hand-made streams,
// the state block of either decoder (the fast one and the work-area one)
// with a read-only view of its fields, data generators, and decoding through
// the shared harness.
#ifndef SFX_TESTS_M10_TEST_UTIL_H_
#define SFX_TESTS_M10_TEST_UTIL_H_

#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "codecs/m10/decoder.h"
#include "codecs/m10/work_area_decoder.h"
#include "decoder_harness.h"
#include "reference_driver.h"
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

// The decoder under test: the fast one, or the work-area one (whose
// dictionary lies in the state block as the format lays it out).
enum class M10Mode { fast, work_area };
inline const char* m10_mode_name(M10Mode m) { return m == M10Mode::fast ? "Fast" : "WorkArea"; }

// Offsets of the state block's fields; the entries of the fast decoder
// through m10_entry.
struct StateView {
  const uint8_t* p;
  M10Mode mode;
  unsigned u16(size_t off) const { return unsigned{p[off]} | unsigned{p[off + 1]} << 8; }
  unsigned code_width() const { return p[0]; }
  unsigned width_limit() const { return u16(1); }
  bool flagged() const { return p[3] != 0; }
  unsigned top_code() const { return u16(4); }
  unsigned scan_pos() const { return u16(12); }
  unsigned recent_count() const { return u16(16); }
  unsigned bit_pos() const { return u16(26); }
  unsigned resume_point() const { return u16(32); }
  bool fast() const { return mode == M10Mode::fast; }
  int prefix(unsigned e) const {
    return fast() ? m10_entry(p, e).prefix : static_cast<int16_t>(u16(7970 + 2 * e));
  }
  unsigned suffix(unsigned e) const { return fast() ? m10_entry(p, e).suffix : p[23842 + e]; }
  unsigned age(unsigned e) const { return fast() ? m10_entry(p, e).age : p[31778 + e]; }
};

// A state block and fast-path memory of exactly the decoders' sizes, so
// that the sanitizer build catches any access beyond them; both start
// filled with `fill`, as an earlier member might leave them.
struct M10Block {
  M10Mode mode;
  std::vector<uint8_t> bytes, fast;
  explicit M10Block(M10Mode m = M10Mode::fast, uint8_t fill = 0xA5)
      : mode(m), bytes(m10_state_size(), fill), fast(m10_fast_bytes, fill) {
    if (mode == M10Mode::fast)
      m10_init(bytes.data(), fast.data());
    else
      m10_work_area_init(bytes.data());
  }
  StateBlockDecoder decoder() {
    return {mode == M10Mode::fast ? m10_decode : m10_work_area_decode, bytes.data()};
  }
  StateView view() const { return StateView{bytes.data(), mode}; }
};

inline DriveResult m10_drive(std::span<const uint8_t> stream, size_t chunk, uint16_t space,
                             M10Mode mode = M10Mode::fast) {
  M10Block block(mode);
  return drive_decoder(block.decoder(), stream, chunk, space);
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
