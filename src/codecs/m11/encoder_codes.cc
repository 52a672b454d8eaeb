// Code lengths by the two-queue Huffman construction, and the table of a
// canonical code: the codes are assigned in order of length, a trie is
// grown from them, and its inner nodes become the table's pairs in
// the order they were made, from the root at N - 2 down to 0.
#include "codecs/m11/encoder_codes.h"

#include <algorithm>
#include <cstddef>

namespace sfx::m11 {

std::vector<uint8_t> code_lengths(std::span<const uint64_t> input) {
  std::vector<uint64_t> counts(input.begin(), input.end());
  std::vector<uint8_t> lengths(counts.size(), 0);
  std::vector<unsigned> order;
  for (unsigned s = 0; s < counts.size(); ++s)
    if (counts[s] != 0) order.push_back(s);
  const size_t leaves = order.size();
  std::vector<uint64_t> weight(2 * leaves - 1);
  std::vector<size_t> parent(2 * leaves - 1);
  std::vector<unsigned> depth(2 * leaves - 1);
  for (;;) {
    // Leaves sorted by weight; the inner nodes come out in weight order by
    // themselves, so the two lightest are always at the front of a queue.
    std::sort(order.begin(), order.end(), [&](unsigned a, unsigned b) {
      return counts[a] != counts[b] ? counts[a] < counts[b] : a < b;
    });
    for (size_t k = 0; k < leaves; ++k) weight[k] = counts[order[k]];
    size_t leaf = 0;
    size_t inner = leaves;
    for (size_t next = leaves; next < weight.size(); ++next) {
      size_t pair[2];
      for (size_t& p : pair)
        p = leaf < leaves && (inner == next || weight[leaf] <= weight[inner]) ? leaf++ : inner++;
      weight[next] = weight[pair[0]] + weight[pair[1]];
      parent[pair[0]] = parent[pair[1]] = next;
    }
    // Parents come after their children: depths from the root down.
    unsigned deepest = 0;
    depth.back() = 0;
    for (size_t k = weight.size() - 1; k-- > 0;) {
      depth[k] = depth[parent[k]] + 1;
      if (k < leaves) deepest = std::max(deepest, depth[k]);
    }
    if (deepest <= max_code_length) {
      for (size_t k = 0; k < leaves; ++k) lengths[order[k]] = static_cast<uint8_t>(depth[k]);
      return lengths;
    }
    for (uint64_t& c : counts) c = c == 0 ? 0 : (c + 1) / 2;
  }
}

std::vector<uint16_t> build_table(std::span<const uint8_t> lengths, std::vector<Code>& codes) {
  std::vector<unsigned> order;
  for (unsigned s = 0; s < lengths.size(); ++s)
    if (lengths[s] != 0) order.push_back(s);
  std::stable_sort(order.begin(), order.end(),
                   [&](unsigned a, unsigned b) { return lengths[a] < lengths[b]; });
  const auto n = static_cast<uint16_t>(2 * (order.size() - 1));

  // Canonical codes, first bit as the most significant.
  uint32_t next = 0;
  unsigned len = lengths[order[0]];
  struct Trie {
    int child[2] = {-1, -1};  // inner node index, or -1 - symbol for a leaf
  };
  std::vector<Trie> trie(1);
  for (unsigned s : order) {
    next <<= (lengths[s] - len);
    len = lengths[s];
    const uint32_t code = next++;
    Code& c = codes[s];
    c.length = static_cast<uint8_t>(len);
    c.bits = 0;
    size_t node = 0;
    for (unsigned k = 0; k < len; ++k) {
      const unsigned bit = (code >> (len - 1 - k)) & 1u;
      c.bits |= bit << k;
      if (k + 1 == len) {
        trie[node].child[bit] = -1 - static_cast<int>(s);
      } else {
        if (trie[node].child[bit] < 0) {
          trie[node].child[bit] = static_cast<int>(trie.size());
          trie.emplace_back();
        }
        node = static_cast<size_t>(trie[node].child[bit]);
      }
    }
  }
  // Pairs in the order the nodes were made, from the root: N - 2, N - 4, ... 0.
  std::vector<uint16_t> pair_of(trie.size());
  for (size_t k = 0; k < trie.size(); ++k) pair_of[k] = static_cast<uint16_t>(n - 2 - 2 * k);
  std::vector<uint16_t> entries(n);
  for (size_t k = 0; k < trie.size(); ++k) {
    for (unsigned bit = 0; bit < 2; ++bit) {
      const int child = trie[k].child[bit];
      entries[pair_of[k] + bit] = child >= 0 ? pair_of[static_cast<size_t>(child)]
                                             : static_cast<uint16_t>(n + (-1 - child));
    }
  }
  return entries;
}

}  // namespace sfx::m11
