// Method 10 encoder: run-length codes the data, then parses it greedily into
// the longest dictionary strings while keeping the decoder's model step for
// step (history and modes, code widths, entry numbering, recycling by age),
// so every code goes out in the mode and width that the decoder reads it in.
#include "builder/m10_encoder.h"

#include <algorithm>
#include <array>

#include "builder/rle_encoder.h"
#include "util/bit_writer.h"

namespace sfx {
namespace {

constexpr unsigned max_entry = 7935;
constexpr unsigned table_slots = 7936;
constexpr unsigned history_slots = 500;
constexpr unsigned plain_threshold = 375;
// Runs of four bytes and more become escapes, not runs of three.
constexpr size_t min_repeat = 3;

unsigned limit_for(unsigned width, bool flagged) {
  return (flagged ? (1u << width) : (1u << width) - 256u) & 0xFFFFu;
}

class Encoder {
 public:
  Encoder() : child_(size_t{1} << 21, 0) {}

  std::vector<uint8_t> encode(std::span<const uint8_t> r) {
    bits_.reserve(r.size() / 2 + 16);
    size_t i = 0;
    while (i < r.size()) {
      // Longest dictionary string at i: walk down from the literal.
      int node = -static_cast<int>(r[i]) - 1;
      size_t len = 1;
      while (i + len < r.size()) {
        const uint16_t e = child_[key(node, r[i + len])];
        if (e == 0) break;
        node = e;
        ++len;
      }
      put_symbol(node);
      for (int c = node; c > 0; c = prefix_[static_cast<unsigned>(c)])
        age_[static_cast<unsigned>(c)] = 4;
      if (prev_code_ != 0) update(node, r[i]);
      prev_code_ = node;
      i += len;
    }
    put_symbol(0);
    return bits_.finish();
  }

 private:
  static size_t key(int prefix, uint8_t suffix) {
    return (static_cast<size_t>(prefix + 256) << 8) | suffix;
  }

  void put_symbol(int code) {
    if (!flagged_) {
      bits_.put(static_cast<uint32_t>(code + 256), code_width_);
    } else if (code < 0) {
      bits_.put(static_cast<uint32_t>(-code - 1) << 1, 9);
    } else {
      bits_.put(static_cast<uint32_t>(code) << 1 | 1u, code_width_ + 1);
    }
  }

  // The decoder's model update after a symbol (not the member's first).
  void update(int code, uint8_t first_byte) {
    const uint8_t is_entry = code > 0 ? 1 : 0;
    recent_count_ -= history_[history_pos_];
    history_[history_pos_] = is_entry;
    recent_count_ += is_entry;
    if (++history_pos_ == history_slots) history_pos_ = 0;

    const bool want_flagged = recent_count_ < plain_threshold;
    if (want_flagged != flagged_) {
      flagged_ = want_flagged;
      width_limit_ = limit_for(code_width_, flagged_);
    }

    unsigned entry;
    if (top_code_ < max_entry) {
      entry = ++top_code_;
      if (top_code_ >= width_limit_) {
        ++code_width_;
        width_limit_ = limit_for(code_width_, flagged_);
      }
    } else {
      entry = recycle();
      const size_t old = key(prefix_[entry], suffix_[entry]);
      if (child_[old] == entry) child_[old] = 0;
    }
    prefix_[entry] = static_cast<int16_t>(prev_code_);
    suffix_[entry] = first_byte;
    age_[entry] = 2;
    child_[key(prev_code_, first_byte)] = static_cast<uint16_t>(entry);
  }

  // Same scan as the decoder: stop at the first entry after scan_pos whose
  // age was 1, else pass once, lowering every age, and take the first lowest.
  unsigned recycle() {
    unsigned p = scan_pos_;
    unsigned lowest = 257;
    unsigned entry = scan_pos_;
    for (;;) {
      p = p == max_entry ? 1 : p + 1;
      const unsigned a = age_[p];
      if (a < lowest) {
        entry = p;
        lowest = a;
      }
      age_[p] = static_cast<uint8_t>(a - 1);
      if (a == 1 || p == scan_pos_) break;
    }
    scan_pos_ = p;
    return entry;
  }

  BitWriter bits_;
  std::vector<uint16_t> child_;  // (prefix, suffix) -> entry, 0 if none
  std::array<int16_t, table_slots> prefix_{};
  std::array<uint8_t, table_slots> suffix_{};
  std::array<uint8_t, table_slots> age_{};
  std::array<uint8_t, history_slots> history_{};
  unsigned code_width_ = 1;
  unsigned width_limit_ = 2;
  bool flagged_ = true;
  unsigned top_code_ = 0;
  int prev_code_ = 0;
  unsigned scan_pos_ = 1;
  unsigned recent_count_ = 0;
  unsigned history_pos_ = 0;
};

}  // namespace

std::vector<uint8_t> m10_encode(std::span<const uint8_t> data) {
  const std::vector<uint8_t> coded = rle_encode(data, min_repeat);
  Encoder encoder;
  return encoder.encode(coded);
}

}  // namespace sfx
