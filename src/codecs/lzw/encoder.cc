// Methods 8 and 9 encoder: greedy LZW over a hash table, writing codes in
// the groups the decoder reads. The writer mirrors the decoder's table
// count and width rule, so each code goes out at the width it is read with.
#include "codecs/lzw/encoder.h"

#include <algorithm>
#include <vector>

#include "codecs/rle/encoder.h"
#include "format/lzw_format.h"
#include "util/bit_writer.h"

namespace sfx {
namespace {

constexpr size_t check_gap = 10000;  // input bytes between ratio checks once full

// Codes packed least significant bit first into groups of `width` bytes
// (8 codes each). After a width change or a clear the rest of the group is
// padding; the last group is cut to the bytes that its codes need.
class GroupWriter {
 public:
  void put(unsigned code) {
    if (pad_due_) pad();
    bits_.put(code, width_);
    if (++codes_ == lzw_codes_per_group) {  // a whole group: whole bytes, nothing left
      codes_ = 0;
      group_start_ = bits_.bit_count();
    }
  }

  // The next code starts a new group of `width` bits per code. The padding
  // is written only if another code follows.
  void new_group(unsigned width) {
    pad_due_ = true;
    next_width_ = width;
  }

  std::vector<uint8_t> finish() { return bits_.finish(); }
  uint64_t bits_written() const { return bits_.bit_count(); }
  void reserve(size_t bytes) { bits_.reserve(bytes); }

 private:
  void pad() {
    if (codes_ > 0) {
      // Zero bits up to the end of the group, which ends on a byte boundary.
      uint64_t rest = group_start_ + 8 * lzw_group_bytes(width_) - bits_.bit_count();
      while (rest > 0) {
        const unsigned k = rest < 32 ? static_cast<unsigned>(rest) : 32;
        bits_.put(0, k);
        rest -= k;
      }
      codes_ = 0;
      group_start_ = bits_.bit_count();
    }
    width_ = next_width_;
    pad_due_ = false;
  }

  BitWriter bits_;
  unsigned codes_ = 0;        // codes in the current group
  uint64_t group_start_ = 0;  // in bits
  unsigned width_ = lzw_first_width;
  unsigned next_width_ = lzw_first_width;
  bool pad_due_ = false;
};

// Strings as (prefix code, next byte) -> code, open addressing, with four
// slots for each code there can be: the table's or, for a shorter input,
// one per input byte beyond the 257 fixed ones.
class Dictionary {
 public:
  Dictionary(unsigned code_limit, size_t input_size) {
    const size_t codes = std::min<size_t>(code_limit, input_size + lzw_entry_after_clear + 1);
    unsigned bits = 10;
    while ((size_t{1} << bits) < 4 * codes) ++bits;
    slots_.resize(size_t{1} << bits);
    mask_ = slots_.size() - 1;
    shift_ = 32 - bits;
  }

  void clear() { std::fill(slots_.begin(), slots_.end(), Slot{}); }

  // The code of prefix+c, or -1 with *slot set to where it would go.
  int find(unsigned prefix, uint8_t c, size_t* slot) const {
    const uint32_t key = ((prefix << 8) | c) + 1;  // 0 marks an empty slot
    size_t i = (key * 2654435761u) >> shift_;      // the product's top bits
    for (;;) {
      const Slot& s = slots_[i];
      if (s.key == key) return s.code;
      if (s.key == 0) {
        *slot = i;
        return -1;
      }
      i = (i + 1) & mask_;
    }
  }

  void insert(size_t slot, unsigned prefix, uint8_t c, unsigned code) {
    slots_[slot] = Slot{((prefix << 8) | c) + 1, static_cast<uint16_t>(code)};
  }

 private:
  struct Slot {
    uint32_t key = 0;
    uint16_t code = 0;
  };
  std::vector<Slot> slots_;
  size_t mask_ = 0;
  unsigned shift_ = 0;
};

}  // namespace

std::vector<uint8_t> lzw_encode(std::span<const uint8_t> data, uint16_t width_max,
                                LzwEncodeStats* stats) {
  width_max = std::clamp<uint16_t>(width_max, lzw_first_width, lzw_widest);
  const unsigned code_limit = 1u << width_max;
  LzwEncodeStats st;
  if (data.empty()) {
    if (stats) *stats = st;
    return {};
  }
  GroupWriter writer;
  writer.reserve(data.size() / 2 + 64);
  Dictionary dict(code_limit, data.size());

  // The decoder's view: next_code, code width and max_code as it will have
  // them after reading each code, starting as after a clear.
  unsigned dec_next = lzw_entry_after_clear;
  unsigned width = lzw_first_width;
  unsigned max_code = lzw_max_code_after_clear;
  // The next entry the encoder defines: one ahead of the decoder, which
  // spends its first code after a clear on the dummy entry 256.
  unsigned enc_next = lzw_entry_after_clear + 1;
  size_t clear_pos = 0;     // input position of the last clear
  uint64_t clear_bits = 0;  // output bits at the last clear
  size_t checkpoint = check_gap;
  double best_ratio = 0;

  auto emit = [&](unsigned code) {
    writer.put(code);
    ++st.codes;
    if (dec_next < code_limit) {
      ++dec_next;
      if (dec_next > max_code) {
        ++width;
        max_code = lzw_max_code(width, width_max);
        writer.new_group(width);
      }
    }
  };

  unsigned ent = data[0];
  const size_t n = data.size();
  for (size_t i = 1; i < n; ++i) {
    const uint8_t c = data[i];
    size_t slot = 0;
    const int found = dict.find(ent, c, &slot);
    if (found >= 0) {
      ent = static_cast<unsigned>(found);
      continue;
    }
    emit(ent);
    if (enc_next < code_limit) {
      dict.insert(slot, ent, c, enc_next++);
    } else if (i >= checkpoint) {
      // The table is full: keep it while the ratio since the last clear
      // still improves, else start afresh.
      checkpoint = i + check_gap;
      const uint64_t bits = writer.bits_written() - clear_bits;
      const double ratio = static_cast<double>(i - clear_pos) / static_cast<double>(bits);
      if (ratio >= best_ratio) {
        best_ratio = ratio;
      } else {
        writer.put(lzw_clear_code);
        ++st.codes;
        ++st.clears;
        writer.new_group(lzw_first_width);
        dict.clear();
        dec_next = lzw_entry_after_clear;
        width = lzw_first_width;
        max_code = lzw_max_code_after_clear;
        enc_next = lzw_entry_after_clear + 1;
        clear_pos = i;
        clear_bits = writer.bits_written();
        best_ratio = 0;
      }
    }
    ent = c;
  }
  emit(ent);
  if (stats) *stats = st;
  return writer.finish();
}

std::vector<uint8_t> method8_encode(std::span<const uint8_t> data, uint16_t width_max) {
  width_max = std::clamp<uint16_t>(width_max, lzw_first_width, lzw_widest);
  const std::vector<uint8_t> runs = rle_encode(data);
  std::vector<uint8_t> out = lzw_encode(runs, width_max);
  out.insert(out.begin(), static_cast<uint8_t>(width_max));
  return out;
}

}  // namespace sfx
