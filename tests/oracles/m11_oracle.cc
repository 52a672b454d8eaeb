// The method 11 oracle. The data is one stream of bits, least significant
// first: N (16 bits), W (8 bits), N entries of W bits, then the codes. A
// code is walked from the root pair N - 2, a bit a time, to a leaf: a
// literal, the end, or a match of L bytes whose distance follows as a
// prefix value and nb low bits. Cut-off data: a distance that needs bits
// past the end gets 8 zero bits at a time; a code may run on into those,
// but none begins where only they are left.
#include "oracles/m11_oracle.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "format/m11_format.h"

namespace sfx::oracle {
namespace {

// Low distance bits at position p (60 + bytes written): 0 below 64, one
// more for each doubling, 7 from 4096 on.
unsigned low_bit_count(size_t p) {
  unsigned nb = 0;
  while (nb < 7 && p >= (size_t{64} << nb)) ++nb;
  return nb;
}

class Bits {
 public:
  explicit Bits(std::span<const uint8_t> data) : data_(data), real_(8 * data.size()) {}

  bool at_end() const { return pos_ >= real_; }  // no real bit left
  bool has(size_t count) const { return pos_ + count <= real_ + fill_; }
  // Zero bits past the end, 8 at a time, until `count` bits are there.
  void fill_for(unsigned count) {
    while (!has(count)) fill_ += 8;
  }
  // The next `count` bits, the first one lowest. Only while has(count).
  unsigned take(unsigned count) {
    unsigned v = 0;
    for (unsigned j = 0; j < count; ++j, ++pos_)
      if (pos_ < real_) v |= ((data_[pos_ / 8] >> (pos_ % 8)) & 1u) << j;
    return v;
  }
  size_t bytes_read() const { return std::min((pos_ + 7) / 8, data_.size()); }

 private:
  std::span<const uint8_t> data_;
  size_t real_;
  size_t pos_ = 0;
  size_t fill_ = 0;
};

// The distance's prefix value: the one whose code the next bits begin with.
unsigned read_prefix(Bits& bits) {
  unsigned code = 0;
  for (unsigned length = 1; length <= m11_longest_prefix; ++length) {
    code |= bits.take(1) << (length - 1);
    for (unsigned p = 0; p < m11_prefix_count; ++p)
      if (m11_prefix_lengths[p] == length && m11_prefix_codes[p] == code) return p;
  }
  return 0;  // not reached: the code is complete
}

}  // namespace

Output m11(std::span<const uint8_t> data, size_t limit) {
  Output r;
  Bits bits(data);
  // starved: the data ended where bits were needed, so all of it was read.
  const auto end = [&](bool starved) {
    r.used = starved ? data.size() : bits.bytes_read();
    return std::move(r);
  };
  if (!bits.has(16)) return end(true);
  const unsigned n = bits.take(16);
  // Tables the decoders cannot hold end the member: N outside 2..629, W
  // outside 1..16.
  if (n < 2 || n > m11_max_entries) return end(false);
  if (!bits.has(8)) return end(true);
  const unsigned w = bits.take(8);
  if (w == 0 || w > m11_max_entry_width) return end(false);
  if (!bits.has(size_t{n} * w)) return end(true);
  std::vector<unsigned> table(n);
  for (unsigned& v : table) v = bits.take(w);

  for (;;) {
    if (r.bytes.size() >= limit) {
      r.end = End::limit;
      return end(false);
    }
    if (bits.at_end()) return end(true);
    // The walk: below N a pair to go on at, else the leaf of symbol v - N.
    // A reference to the last entry (no pair begins there) and a symbol
    // above 509 cannot be decoded: the decoders end the member there, as at
    // the end symbol.
    unsigned pair = n - 2, symbol;
    for (;;) {
      if (!bits.has(1)) return end(true);
      const unsigned v = table[pair + bits.take(1)];
      if (v >= n) {
        symbol = v - n;
        break;
      }
      if (v + 1 >= n) {
        symbol = m11_end_symbol;
        break;
      }
      pair = v;
    }
    if (symbol == m11_end_symbol || symbol > m11_last_symbol) return end(false);
    if (symbol < m11_end_symbol) {
      r.bytes.push_back(static_cast<uint8_t>(symbol));
      continue;
    }
    const unsigned length = m11_match_length(symbol);
    bits.fill_for(m11_longest_prefix);  // the prefix is read from 8 bits at hand
    const unsigned prefix = read_prefix(bits);
    const unsigned nb = low_bit_count(m11_start_position + r.bytes.size());
    bits.fill_for(nb);
    const size_t distance = (size_t{prefix} << nb) + bits.take(nb) + 1;
    // Byte by byte from `distance` back; before the member's first byte the
    // history holds spaces.
    for (unsigned k = 0; k < length; ++k) {
      const size_t at = r.bytes.size();
      r.bytes.push_back(at >= distance ? r.bytes[at - distance] : m11_window_fill);
    }
  }
}

}  // namespace sfx::oracle
