// Method 11 encoder: LZ77 into the 8192-byte history of spaces (a lazy parse
// for symbol costs, then a cheapest-path parse), and a prefix code of the
// member's own, written as the code table the decoder walks from N - 2.
#include "builder/m11_encoder.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <queue>

#include "decoders/m11_format.h"
#include "util/bit_writer.h"

namespace sfx {
namespace {

constexpr unsigned symbol_count = m11_last_symbol + 1;
constexpr unsigned max_leaves = m11_max_entries / 2 + 1;  // N = 2 * (leaves - 1) <= 629
constexpr unsigned max_code_length = 20;                  // keeps every code within one bit write
constexpr unsigned hash_bits = 15;
constexpr unsigned chain_limit = 24;
constexpr unsigned nice_length = 64;  // a match this long ends the search and is taken
constexpr unsigned lazy_limit = 32;   // a match this long is taken without a look ahead
constexpr size_t far_three = 1024;    // a 3-byte match farther than this costs more than literals

// Low distance bits once `produced` bytes are out.
unsigned low_bit_count(size_t produced) { return m11_low_bit_count(m11_start_position + produced); }

size_t max_distance(size_t produced) { return size_t{m11_prefix_count} << low_bit_count(produced); }

struct Token {
  uint16_t symbol;    // literal, or m11_match_symbol(length)
  uint16_t distance;  // matches only
};

struct Match {
  unsigned length = 0;
  size_t distance = 0;
};

// Hash chains over the data behind 8192 spaces, so that matches can reach
// into the spaces the decoder's history starts with.
class MatchFinder {
 public:
  explicit MatchFinder(std::span<const uint8_t> data)
      : buf_(m11_window_size + data.size(), m11_window_fill),
        size_(data.size()),
        head_(size_t{1} << hash_bits, no_position),
        prev_(2 * m11_window_size, no_position) {
    std::copy(data.begin(), data.end(), buf_.begin() + m11_window_size);
    for (size_t b = 0; b < m11_window_size && b + m11_min_match <= buf_.size(); ++b) insert_at(b);
  }

  // Adds data position i to the chains.
  void insert(size_t i) {
    if (i + m11_min_match <= size_) insert_at(i + m11_window_size);
  }

  // The matches for data position i that end by `end` within the distance
  // allowed there, each longer than the one before and at the smallest
  // distance found for its length. Returns their number.
  unsigned find_all(size_t i, size_t end, Match* found) const {
    const size_t avail = end - i;
    if (avail < m11_min_match) return 0;
    const unsigned max_len = static_cast<unsigned>(std::min<size_t>(m11_max_match, avail));
    const size_t b = i + m11_window_size;
    const size_t limit = max_distance(i);
    const uint8_t* cur = buf_.data() + b;
    uint32_t cand = head_[hash(b)];
    unsigned best_len = m11_min_match - 1;
    unsigned count = 0;
    for (unsigned chain = 0; cand != no_position && chain < chain_limit; ++chain) {
      const size_t dist = b - cand;
      if (dist > limit || dist == 0) break;
      const uint8_t* old = buf_.data() + cand;
      if (old[best_len] == cur[best_len] && old[0] == cur[0] && old[1] == cur[1]) {
        const unsigned len = match_length(old, cur, max_len);
        if (len > best_len) {
          best_len = len;
          found[count++] = {len, dist};
          if (len >= nice_length || len == max_len) break;
        }
      }
      const uint32_t next = prev_[cand & (prev_.size() - 1)];
      if (next >= cand) break;  // the slot was reused for a newer position
      cand = next;
    }
    return count;
  }

  // The longest match for data position i.
  Match find(size_t i) const {
    Match found[chain_limit];
    const unsigned count = find_all(i, size_, found);
    return count == 0 ? Match{} : found[count - 1];
  }

 private:
  static constexpr uint32_t no_position = 0xFFFFFFFFu;

  uint32_t hash(size_t b) const {
    // Four bytes where there are four: fewer candidates that fail, and the
    // 3-byte matches this misses are seldom worth their distance.
    uint32_t v = buf_[b] | (uint32_t{buf_[b + 1]} << 8) | (uint32_t{buf_[b + 2]} << 16);
    if (b + 3 < buf_.size()) v |= uint32_t{buf_[b + 3]} << 24;
    return (v * 2654435761u) >> (32 - hash_bits);
  }

  void insert_at(size_t b) {
    const uint32_t h = hash(b);
    prev_[b & (prev_.size() - 1)] = head_[h];
    head_[h] = static_cast<uint32_t>(b);
  }

  static unsigned match_length(const uint8_t* a, const uint8_t* b, unsigned max_len) {
    unsigned len = 0;
    while (len + 8 <= max_len) {
      uint64_t x;
      uint64_t y;
      std::memcpy(&x, a + len, 8);
      std::memcpy(&y, b + len, 8);
      if (x != y) return len + static_cast<unsigned>(std::countr_zero(x ^ y) >> 3);
      len += 8;
    }
    while (len < max_len && a[len] == b[len]) ++len;
    return len;
  }

  std::vector<uint8_t> buf_;
  size_t size_;
  std::vector<uint32_t> head_;
  std::vector<uint32_t> prev_;
};

std::vector<Token> parse(std::span<const uint8_t> data) {
  std::vector<Token> tokens;
  tokens.reserve(data.size() / 3 + 16);
  MatchFinder finder(data);
  auto usable = [](const Match& m) {
    return m.length > m11_min_match || (m.length == m11_min_match && m.distance <= far_three);
  };
  Match next;
  bool have_next = false;
  size_t i = 0;
  while (i < data.size()) {
    Match cur = have_next ? next : finder.find(i);
    have_next = false;
    finder.insert(i);
    if (!usable(cur)) {
      tokens.push_back({data[i], 0});
      ++i;
      continue;
    }
    if (cur.length < lazy_limit && i + 1 < data.size()) {
      next = finder.find(i + 1);
      if (usable(next) && next.length > cur.length) {
        tokens.push_back({data[i], 0});
        ++i;
        have_next = true;
        continue;
      }
    }
    tokens.push_back(
        {static_cast<uint16_t>(m11_match_symbol(cur.length)), static_cast<uint16_t>(cur.distance)});
    for (size_t k = 1; k < cur.length; ++k) finder.insert(i + k);
    i += cur.length;
  }
  return tokens;
}

// A second parse that picks, per block, the cheapest path of literals and
// matches under the bit costs of the first parse's code. Matches of
// nice_length or more are taken as they come, which keeps long repeats fast.
std::vector<Token> parse_by_cost(std::span<const uint8_t> data,
                                 const std::vector<uint8_t>& lengths) {
  constexpr size_t block_size = size_t{1} << 18;
  uint32_t cost[symbol_count];
  const uint8_t longest = *std::max_element(lengths.begin(), lengths.end());
  for (unsigned sym = 0; sym < symbol_count; ++sym)
    cost[sym] = lengths[sym] != 0 ? lengths[sym] : longest + 2u;  // an unused symbol costs a leaf

  std::vector<Token> tokens;
  tokens.reserve(data.size() / 3 + 16);
  MatchFinder finder(data);
  std::vector<uint32_t> price;
  std::vector<Token> step;  // the last token of the cheapest path to each position
  Match found[chain_limit];
  for (size_t start = 0; start < data.size(); start += block_size) {
    const size_t end = std::min(data.size(), start + block_size);
    const size_t len = end - start;
    price.assign(len + 1, UINT32_MAX);
    step.resize(len + 1);
    price[0] = 0;
    for (size_t j = 0; j < len; ++j) {
      const size_t i = start + j;
      const uint32_t base = price[j];
      const unsigned count = finder.find_all(i, end, found);
      finder.insert(i);
      if (base + cost[data[i]] < price[j + 1]) {
        price[j + 1] = base + cost[data[i]];
        step[j + 1] = {data[i], 0};
      }
      const unsigned nb = low_bit_count(i);
      if (count != 0 && found[count - 1].length >= nice_length) {
        const Match& m = found[count - 1];
        const uint32_t c = base + cost[m11_match_symbol(m.length)] +
                           m11_prefix_lengths[(m.distance - 1) >> nb] + nb;
        if (c < price[j + m.length]) {
          price[j + m.length] = c;
          step[j + m.length] = {static_cast<uint16_t>(m11_match_symbol(m.length)),
                                static_cast<uint16_t>(m.distance)};
        }
        for (size_t k = 1; k < m.length; ++k) finder.insert(i + k);
        j += m.length - 1;
        continue;
      }
      unsigned from = m11_min_match;
      for (unsigned k = 0; k < count; ++k) {
        const Match& m = found[k];
        const uint32_t dist_cost = m11_prefix_lengths[(m.distance - 1) >> nb] + nb;
        for (unsigned l = from; l <= m.length; ++l) {
          const uint32_t c = base + cost[m11_match_symbol(l)] + dist_cost;
          if (c < price[j + l]) {
            price[j + l] = c;
            step[j + l] = {static_cast<uint16_t>(m11_match_symbol(l)),
                           static_cast<uint16_t>(m.distance)};
          }
        }
        from = m.length + 1;
      }
    }
    const size_t first = tokens.size();
    for (size_t j = len; j > 0;) {
      const Token t = step[j];
      tokens.push_back(t);
      j -= t.symbol < m11_end_symbol ? 1 : m11_match_length(t.symbol);
    }
    std::reverse(tokens.begin() + static_cast<ptrdiff_t>(first), tokens.end());
  }
  return tokens;
}

// With more than 315 different symbols, only the most used match lengths
// keep a symbol; other matches are split into allowed lengths with the same
// distance (each part copies what the whole would) and literals.
void fit_leaf_limit(std::vector<Token>& tokens, std::span<const uint8_t> data) {
  std::vector<uint64_t> bytes_by_length(m11_max_match + 1, 0);
  unsigned used = 1;  // the end symbol
  std::vector<bool> seen(symbol_count, false);
  for (const Token& t : tokens) {
    if (!seen[t.symbol]) {
      seen[t.symbol] = true;
      ++used;
    }
    if (t.symbol > m11_end_symbol)
      bytes_by_length[m11_match_length(t.symbol)] += m11_match_length(t.symbol);
  }
  if (used <= max_leaves) return;
  // Room for every literal and the end symbol; the rest go to lengths.
  std::vector<unsigned> lengths(m11_max_match + 1 - m11_min_match);
  std::iota(lengths.begin(), lengths.end(), m11_min_match);
  std::stable_sort(lengths.begin(), lengths.end(),
                   [&](unsigned a, unsigned b) { return bytes_by_length[a] > bytes_by_length[b]; });
  std::vector<bool> allowed(m11_max_match + 1, false);
  for (unsigned k = 0; k < max_leaves - (m11_end_symbol + 1); ++k) allowed[lengths[k]] = true;

  std::vector<Token> out;
  out.reserve(tokens.size());
  size_t pos = 0;
  for (const Token& t : tokens) {
    if (t.symbol <= m11_end_symbol) {
      out.push_back(t);
      ++pos;
      continue;
    }
    unsigned rest = m11_match_length(t.symbol);
    while (rest > 0) {
      unsigned take = std::min(rest, m11_max_match);
      while (take >= m11_min_match && !allowed[take]) --take;
      if (take < m11_min_match) {
        out.push_back({data[pos], 0});
        ++pos;
        --rest;
      } else {
        out.push_back({static_cast<uint16_t>(m11_match_symbol(take)), t.distance});
        pos += take;
        rest -= take;
      }
    }
  }
  tokens.swap(out);
}

// Huffman code lengths for the counts (0 = symbol unused), at most
// max_code_length; counts are halved until the tree is shallow enough.
std::vector<uint8_t> code_lengths(std::vector<uint64_t> counts) {
  std::vector<uint8_t> lengths(counts.size(), 0);
  for (;;) {
    struct Node {
      uint64_t weight;
      int left;
      int right;
    };
    std::vector<Node> nodes;
    using Item = std::pair<uint64_t, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
    for (size_t s = 0; s < counts.size(); ++s) {
      if (counts[s] == 0) continue;
      nodes.push_back({counts[s], -1 - static_cast<int>(s), 0});
      queue.emplace(counts[s], static_cast<int>(nodes.size() - 1));
    }
    while (queue.size() > 1) {
      const Item a = queue.top();
      queue.pop();
      const Item b = queue.top();
      queue.pop();
      nodes.push_back({a.first + b.first, a.second, b.second});
      queue.emplace(a.first + b.first, static_cast<int>(nodes.size() - 1));
    }
    unsigned deepest = 0;
    std::vector<std::pair<int, unsigned>> stack = {{queue.top().second, 0}};
    while (!stack.empty()) {
      const auto [index, depth] = stack.back();
      stack.pop_back();
      const Node& node = nodes[static_cast<size_t>(index)];
      if (node.left < 0) {
        lengths[static_cast<size_t>(-1 - node.left)] = static_cast<uint8_t>(depth);
        deepest = std::max(deepest, depth);
      } else {
        stack.emplace_back(node.left, depth + 1);
        stack.emplace_back(node.right, depth + 1);
      }
    }
    if (deepest <= max_code_length) return lengths;
    for (uint64_t& c : counts) c = c == 0 ? 0 : (c + 1) / 2;
  }
}

struct Code {
  uint32_t bits = 0;  // first stream bit lowest
  uint8_t length = 0;
};

// Builds the canonical code for the lengths, lays its tree out as table
// entries (the root pair at N - 2, each pair: the entry on bit 0, then the
// one on bit 1) and fills in each symbol's stream bits.
std::vector<uint16_t> build_table(const std::vector<uint8_t>& lengths, std::vector<Code>& codes) {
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
  // Pairs in breadth-first order from the root: N - 2, N - 4, ... 0.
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

}  // namespace

std::vector<uint8_t> m11_encode(std::span<const uint8_t> data) {
  std::vector<Token> tokens = parse(data);
  {
    std::vector<uint64_t> first(symbol_count, 0);
    for (const Token& t : tokens) ++first[t.symbol];
    first[m11_end_symbol] = 1;
    first[0] += 1;  // two leaves at least
    tokens = parse_by_cost(data, code_lengths(first));
  }
  fit_leaf_limit(tokens, data);

  std::vector<uint64_t> counts(symbol_count, 0);
  for (const Token& t : tokens) ++counts[t.symbol];
  counts[m11_end_symbol] = 1;
  // A tree needs two leaves; an empty member gets a literal beside the end.
  if (std::count_if(counts.begin(), counts.end(), [](uint64_t c) { return c != 0; }) < 2)
    counts[0] = 1;

  const std::vector<uint8_t> lengths = code_lengths(counts);
  std::vector<Code> codes(symbol_count);
  const std::vector<uint16_t> entries = build_table(lengths, codes);
  const auto n = static_cast<uint16_t>(entries.size());
  const uint16_t largest = *std::max_element(entries.begin(), entries.end());
  const auto width = static_cast<unsigned>(std::bit_width(largest));

  BitWriter w;
  w.reserve(data.size() / 2 + 1024);
  w.put(n & 0xFFu, 8);
  w.put(n >> 8, 8);
  w.put(width, 8);
  for (uint16_t e : entries) w.put(e, width);
  size_t produced = 0;
  for (const Token& t : tokens) {
    const Code& c = codes[t.symbol];
    w.put(c.bits, c.length);
    if (t.symbol < m11_end_symbol) {
      ++produced;
      continue;
    }
    const unsigned nb = low_bit_count(produced);
    const unsigned d = t.distance - 1u;
    const unsigned prefix = d >> nb;
    w.put(m11_prefix_codes[prefix], m11_prefix_lengths[prefix]);
    w.put(d & ((1u << nb) - 1), nb);
    produced += m11_match_length(t.symbol);
  }
  w.put(codes[m11_end_symbol].bits, codes[m11_end_symbol].length);
  return w.finish();
}

}  // namespace sfx
