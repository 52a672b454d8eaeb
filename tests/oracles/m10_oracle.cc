// The method 10 oracle. The data is one stream of bits, least significant
// first; a symbol is a flag bit and 8 bits of a literal or `width` bits of
// an entry (flagged mode), or `width` bits of the code plus 256 (plain
// mode). The member ends at the end code, or where a symbol needs bits the
// data does not have.
#include "oracles/m10_oracle.h"

#include <utility>
#include <vector>

#include "format/m10_model.h"
#include "oracles/run_rule.h"

namespace sfx::oracle {
namespace {

class Bits {
 public:
  explicit Bits(std::span<const uint8_t> data) : data_(data) {}
  // The next `count` bits, the first one lowest; false when the data ends first.
  bool take(unsigned count, unsigned& v) {
    if (pos_ + count > 8 * data_.size()) return false;
    v = 0;
    for (unsigned j = 0; j < count; ++j, ++pos_) v |= ((data_[pos_ / 8] >> (pos_ % 8)) & 1u) << j;
    return true;
  }
  size_t bytes_read() const { return (pos_ + 7) / 8; }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

struct Entry {
  int prefix = 0;  // an entry's code, or a literal's (-b - 1)
  uint8_t suffix = 0;
  uint8_t age = 0;
};

}  // namespace

Output m10(std::span<const uint8_t> data, size_t limit) {
  std::vector<Entry> entry(m10_table_slots);  // 1 to 7935; 0 is none
  std::vector<uint8_t> history(m10_history_slots);
  unsigned history_pos = 0, recent = 0;  // recent: entry codes in the history
  bool flagged = true;
  unsigned width = 1;
  unsigned top = 0;       // the highest entry made
  unsigned scan_pos = 1;  // where the last recycling scan stopped
  int prev_code = 0;      // none before the first symbol
  // The run-length stage's first last literal is the decoder's choice, 0: a
  // member whose bytes open with a run has no byte of its own to repeat.
  RunRule run;
  // The width grows when `top` reaches this. (Plain mode needs 375 entry
  // codes in the history, so as many entries: the width is 9 bits by then.)
  const auto width_limit = [&] { return flagged ? 1u << width : (1u << width) - 256; };
  // The entry after scan_pos (1 follows 7935) whose age was 1, every age met
  // lowered by one; after a whole pass, the first of the lowest ages.
  const auto recycle = [&] {
    unsigned p = scan_pos, pick = scan_pos, lowest = 257;
    do {
      p = p == m10_max_entry ? 1 : p + 1;
      if (entry[p].age < lowest) {
        pick = p;
        lowest = entry[p].age;
      }
      --entry[p].age;
    } while (entry[p].age != 0 && p != scan_pos);
    scan_pos = p;
    return pick;
  };

  Bits bits(data);
  std::vector<uint8_t> string;  // last byte first
  Output r;
  // starved: a symbol needed bits past the end, so all of the data was read.
  const auto end = [&](bool starved) {
    r.used = starved ? data.size() : bits.bytes_read();
    return std::move(r);
  };
  for (;;) {
    if (r.bytes.size() >= limit) {
      r.end = End::limit;
      return end(false);
    }
    unsigned v = 0, flag = 1;
    if (flagged && !bits.take(1, flag)) return end(true);
    if (!bits.take(flag ? width : 8, v)) return end(true);
    const int code = !flagged ? static_cast<int>(v) - m10_plain_bias
                     : flag   ? static_cast<int>(v)
                              : m10_literal_code(v);
    if (code == m10_end_code) return end(false);

    string.clear();
    if (code > static_cast<int>(top)) {
      string.push_back(0xFF);  // an entry not made yet reads as the byte 0xFF
    } else {
      int c = code;
      while (c > 0) {
        // A chain that visits more entries than there are runs in a loop: the end.
        if (string.size() == m10_max_entry) return end(false);
        entry[c].age = m10_age_used;
        string.push_back(entry[c].suffix);
        c = entry[c].prefix;
        // A prefix naming an entry not made yet: damaged data, the end.
        if (c > static_cast<int>(top)) return end(false);
      }
      string.push_back(static_cast<uint8_t>(-c - 1));  // the literal's byte
    }
    const uint8_t first = string.back();
    for (auto b = string.rbegin(); b != string.rend(); ++b) run.put(*b, r.bytes);

    if (prev_code != 0) {
      if (history[history_pos]) --recent;
      history[history_pos] = code > 0;
      if (code > 0) ++recent;
      history_pos = (history_pos + 1) % m10_history_slots;
      flagged = recent < m10_plain_threshold;
      unsigned made;
      if (top < m10_max_entry) {
        made = ++top;
        if (top >= width_limit()) ++width;
      } else {
        made = recycle();
      }
      entry[made] = {prev_code, first, m10_age_new};
    }
    prev_code = code;
  }
}

}  // namespace sfx::oracle
