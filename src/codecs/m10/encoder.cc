// Method 10 encoder: run-length codes the data, then parses it greedily into
// the longest dictionary strings while keeping the decoder's model step for
// step (history and modes, code widths, entry numbering, recycling by age),
// so every code goes out in the mode and width that the decoder reads it in.
#include "codecs/m10/encoder.h"

#include <array>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <vector>

#include "codecs/rle/encoder.h"
#include "format/m10_model.h"
#include "util/bit_writer.h"

namespace sfx {
namespace {

// Runs of four bytes and more become escapes, not runs of three.
constexpr size_t min_repeat = 3;

// The dictionary's links, (prefix, suffix) -> entry, 0 if none: one slot
// for every pair, which keeps a node's children side by side. Its 4 MiB are
// too many to clear for every member, so each thread keeps one table, its
// pages zeroed by the system as they are first touched, and an encoder
// clears the slots it set when it is done.
class ChildTable {
 public:
  ChildTable() : slots_(static_cast<uint16_t*>(std::calloc(size_t{1} << 21, sizeof(uint16_t)))) {}
  uint16_t* slots() const { return slots_.get(); }

  static ChildTable& of_this_thread() {
    thread_local ChildTable table;
    return table;
  }

 private:
  struct Free {
    void operator()(uint16_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint16_t, Free> slots_;
};

class Encoder {
 public:
  explicit Encoder(uint16_t* child) : child_(child) {}
  ~Encoder() {
    for (unsigned e = 1; e <= model_.top_code; ++e) child_[key(prefix_[e], suffix_[e])] = 0;
  }

  std::vector<uint8_t> encode(std::span<const uint8_t> r) {
    bits_.reserve(r.size() / 2 + 16);
    size_t i = 0;
    while (i < r.size()) {
      // Longest dictionary string at i: walk down from the literal.
      int node = m10_literal_code(r[i]);
      size_t len = 1;
      while (i + len < r.size()) {
        const uint16_t e = child_[key(node, r[i + len])];
        if (e == 0) break;
        node = e;
        ++len;
      }
      put_symbol(node);
      for (int c = node; c > 0; c = prefix_[static_cast<unsigned>(c)])
        age_[static_cast<unsigned>(c)] = m10_age_used;
      if (prev_code_ != 0) update(node, r[i]);
      prev_code_ = node;
      i += len;
    }
    put_symbol(m10_end_code);
    return bits_.finish();
  }

 private:
  static size_t key(int prefix, uint8_t suffix) {
    return (static_cast<size_t>(prefix + 256) << 8) | suffix;
  }

  void put_symbol(int code) {
    if (!model_.flagged) {
      bits_.put(static_cast<uint32_t>(code + m10_plain_bias), model_.code_width);
    } else if (code < 0) {
      bits_.put(m10_literal_byte(code) << 1, 9);
    } else {
      bits_.put(static_cast<uint32_t>(code) << 1 | 1u, model_.code_width + 1);
    }
  }

  // The decoder's model update after a symbol (not the member's first),
  // and the dictionary's link to the entry it defines.
  void update(int code, uint8_t first_byte) {
    const bool recycled = model_.top_code == m10_max_entry;
    const unsigned entry = m10_update(model_, history_.data(), age_.data(), code > 0);
    if (recycled) {
      const size_t old = key(prefix_[entry], suffix_[entry]);
      if (child_[old] == entry) child_[old] = 0;
    }
    prefix_[entry] = static_cast<int16_t>(prev_code_);
    suffix_[entry] = first_byte;
    age_[entry] = m10_age_new;
    child_[key(prev_code_, first_byte)] = static_cast<uint16_t>(entry);
  }

  BitWriter bits_;
  uint16_t* const child_;  // every slot 0 on entry and on exit
  std::array<int16_t, m10_table_slots> prefix_{};
  std::array<uint8_t, m10_table_slots> suffix_{};
  std::array<uint8_t, m10_table_slots> age_{};
  std::array<uint8_t, m10_history_slots> history_{};
  M10Model model_;
  int prev_code_ = 0;
};

}  // namespace

std::vector<uint8_t> m10_encode(std::span<const uint8_t> data) {
  const std::vector<uint8_t> coded = rle_encode(data, min_repeat);
  uint16_t* const child = ChildTable::of_this_thread().slots();
  if (child == nullptr) {
    // No memory for a table of its own: this member gets a cleared one.
    std::vector<uint16_t> table(size_t{1} << 21, 0);
    Encoder encoder(table.data());
    return encoder.encode(coded);
  }
  Encoder encoder(child);
  return encoder.encode(coded);
}

}  // namespace sfx
