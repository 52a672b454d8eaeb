// Method 11 encoder: LZ77 into the 8192-byte history of spaces, and a
// prefix code of the member's own, written as the code table the decoder
// walks from N - 2. The input is parsed in blocks of 256 KiB: a quick
// greedy parse of each block's start gives the symbol statistics, then a
// lazy parse of every block that weighs matches by their bits gives the
// tokens. A block's match finder starts from the 8192 bytes before the
// block, so the blocks can be parsed in any order, or all at once, with the
// same result.
#include "codecs/m11/encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numeric>

#include "format/m11_format.h"
#include "util/bit_writer.h"
#include "util/coding.h"

namespace sfx {
namespace {

constexpr unsigned symbol_count = m11_last_symbol + 1;
constexpr unsigned max_leaves = m11_max_entries / 2 + 1;  // N = 2 * (leaves - 1) <= 629
constexpr unsigned max_code_length = 20;                  // keeps every code within one bit write
constexpr size_t block_size = size_t{1} << 18;
constexpr size_t survey_size = block_size / 4;  // bytes of each block the statistics look at
constexpr unsigned survey_chain = 4;            // candidates the statistics parse looks at
constexpr unsigned chain_limit = 48;            // ... and the lazy parse
constexpr unsigned nice_length = 64;            // a match this long ends the search and is taken
constexpr size_t far_three = 1024;  // a 3-byte match farther than this costs more than literals

using SymbolCounts = std::array<uint64_t, symbol_count>;

// Low distance bits once `produced` bytes are out.
unsigned low_bit_count(size_t produced) { return m11_low_bit_count(m11_start_position + produced); }

unsigned max_distance(size_t produced) { return m11_prefix_count << low_bit_count(produced); }

struct Token {
  uint16_t symbol;    // literal, or m11_match_symbol(length)
  uint16_t distance;  // matches only
};

struct Match {
  unsigned length;
  unsigned distance;
};

// Hash chains over one block and the 8192 bytes of history before it, the
// decoder's initial spaces where the block is the first.
class MatchFinder {
 public:
  MatchFinder(std::span<const uint8_t> data, size_t start, size_t end)
      : start_(start), end_(end), buf_(m11_window_size + (end - start) + 8, 0) {
    const size_t history = std::min(start, m11_window_size);
    std::fill_n(buf_.begin(), m11_window_size - history, m11_window_fill);
    std::copy(data.begin() + static_cast<ptrdiff_t>(start - history),
              data.begin() + static_cast<ptrdiff_t>(end),
              buf_.begin() + static_cast<ptrdiff_t>(m11_window_size - history));
    // Of a history of spaces only the newest positions are ever reached:
    // all but the last three share one hash, and a chain walk stops after
    // chain_limit of them.
    const size_t primed = history > 0 ? m11_window_size : chain_limit + m11_min_match;
    const size_t positions = primed + (end - start);
    const unsigned bits = std::clamp<unsigned>(std::bit_width(positions), 10, 15);
    shift_ = 32 - bits;
    head_.assign(size_t{1} << bits, 0);
    for (size_t b = m11_window_size - primed; b < m11_window_size; ++b) insert_at(b);
  }

  // The matches at data position i that end by the block's end within the
  // distance allowed there, among the `chain` newest candidates, each
  // longer than the one before and at the smallest distance found for its
  // length. Returns their number; then i joins the chains.
  unsigned find(size_t i, unsigned chain, Match* found) {
    const size_t b = i - start_ + m11_window_size;
    const uint32_t h = hash(b);
    unsigned count = 0;
    if (end_ - i >= m11_min_match) {
      const unsigned max_len = static_cast<unsigned>(std::min<size_t>(m11_max_match, end_ - i));
      const unsigned limit = max_distance(i);
      const uint8_t* cur = buf_.data() + b;
      unsigned best_len = m11_min_match - 1;
      unsigned dist = head_[h] != 0 ? static_cast<unsigned>(b + 1 - head_[h]) : 0;
      for (unsigned step = 0; dist != 0 && dist <= limit && step < chain; ++step) {
        const uint8_t* old = cur - dist;
        if (old[best_len] == cur[best_len] && old[0] == cur[0] && old[1] == cur[1]) {
          const unsigned len = match_length(old, cur, max_len);
          if (len > best_len) {
            best_len = len;
            found[count++] = {len, dist};
            if (len >= nice_length || len == max_len) break;
          }
        }
        const unsigned older = links_[(b - dist) % m11_window_size];
        if (older == 0) break;
        dist += older;
      }
    }
    link(b, h);
    return count;
  }

  // Data position i joins the chains without a search.
  void skip(size_t i) { insert_at(i - start_ + m11_window_size); }

 private:
  uint32_t hash(size_t b) const { return (load_le32(buf_.data() + b) * 2654435761u) >> shift_; }

  void insert_at(size_t b) { link(b, hash(b)); }

  // Position b becomes the newest of chain h. Its link holds the distance
  // to the next older one, 0 when that one is beyond any match's reach; a
  // link is only read while its position is within reach, before b's
  // slot in the ring is taken by a newer position.
  void link(size_t b, uint32_t h) {
    const size_t older = head_[h];
    const size_t gap = older != 0 ? b + 1 - older : 0;
    links_[b % m11_window_size] = static_cast<uint16_t>(gap <= m11_window_size ? gap : 0);
    head_[h] = static_cast<uint32_t>(b + 1);
  }

  static unsigned match_length(const uint8_t* a, const uint8_t* b, unsigned max_len) {
    unsigned len = 0;
    while (len + 8 <= max_len) {
      uint64_t x;
      uint64_t y;
      std::memcpy(&x, a + len, 8);
      std::memcpy(&y, b + len, 8);
      if (x != y) {
        const uint64_t diff = x ^ y;
        const unsigned bit = std::endian::native == std::endian::little
                                 ? static_cast<unsigned>(std::countr_zero(diff))
                                 : static_cast<unsigned>(std::countl_zero(diff));
        return len + bit / 8;
      }
      len += 8;
    }
    while (len < max_len && a[len] == b[len]) ++len;
    return len;
  }

  const size_t start_;
  const size_t end_;
  std::vector<uint8_t> buf_;    // history, block, 8 bytes that any load may reach
  std::vector<uint32_t> head_;  // newest position + 1 of each hash, 0: none
  std::array<uint16_t, m11_window_size> links_{};  // by position modulo the window
  unsigned shift_ = 0;
};

size_t block_count(size_t size) { return (size + block_size - 1) / block_size; }

// The symbols of a greedy parse of the start of block `k`, for the bit
// costs of the lazy parse. A quarter of each block gives nearly the same
// costs as the whole at a quarter of the work.
void survey_block(std::span<const uint8_t> data, size_t k, SymbolCounts& counts) {
  const size_t start = k * block_size;
  const size_t end = std::min(data.size(), start + survey_size);
  MatchFinder finder(data, start, end);
  Match found[survey_chain];
  for (size_t i = start; i < end;) {
    const unsigned n = finder.find(i, survey_chain, found);
    const Match m = n != 0 ? found[n - 1] : Match{0, 0};
    if (m.length > m11_min_match || (m.length == m11_min_match && m.distance <= far_three)) {
      ++counts[m11_match_symbol(m.length)];
      for (size_t j = i + 1; j < i + m.length; ++j) finder.skip(j);
      i += m.length;
    } else {
      ++counts[data[i]];
      ++i;
    }
  }
}

// A lazy parse of block `k` under `cost` (bits of each symbol). A match's
// savings are the literal bits of the bytes it covers less its own bits;
// the best match at a position is the one that saves the most, and it is
// given up for the best match one or two bytes later when that one saves
// more. Matches of nice_length or more are taken as they come.
std::vector<Token> parse_block(std::span<const uint8_t> data, size_t k,
                               const std::array<uint32_t, symbol_count>& cost) {
  const size_t start = k * block_size;
  const size_t end = std::min(data.size(), start + block_size);
  std::vector<uint32_t> literal_bits(end - start + 1, 0);  // of data[start, start + j)
  for (size_t j = start; j < end; ++j)
    literal_bits[j - start + 1] = literal_bits[j - start] + cost[data[j]];
  MatchFinder finder(data, start, end);
  Match found[chain_limit];
  // The match at i that saves the most, {0, 0} when none saves anything;
  // i joins the chains.
  const auto best_at = [&](size_t i, uint32_t* saves) {
    const unsigned count = finder.find(i, chain_limit, found);
    const unsigned nb = low_bit_count(i);
    Match best{0, 0};
    *saves = 0;
    for (unsigned c = 0; c < count; ++c) {
      const Match& m = found[c];
      const uint32_t bits =
          cost[m11_match_symbol(m.length)] + m11_prefix_lengths[(m.distance - 1) >> nb] + nb;
      const uint32_t covered = literal_bits[i - start + m.length] - literal_bits[i - start];
      if (covered > bits && covered - bits > *saves) {
        *saves = covered - bits;
        best = m;
      }
    }
    return best;
  };

  std::vector<Token> tokens;
  tokens.reserve((end - start) / 3 + 16);
  size_t i = start;
  uint32_t saves = 0;
  Match cur = best_at(i, &saves);
  for (;;) {
    size_t searched = i + 1;  // the positions before it are in the chains
    for (size_t ahead = 1;
         cur.length != 0 && cur.length < nice_length && ahead <= 2 && i + ahead < end; ++ahead) {
      uint32_t later_saves = 0;
      const Match later = best_at(i + ahead, &later_saves);
      searched = i + ahead + 1;
      if (later_saves > saves) {  // literals up to it, then look ahead from there
        for (; ahead > 0; --ahead) tokens.push_back({data[i++], 0});
        cur = later;
        saves = later_saves;
      }
    }
    if (cur.length == 0) {
      tokens.push_back({data[i], 0});
      ++i;
    } else {
      tokens.push_back({static_cast<uint16_t>(m11_match_symbol(cur.length)),
                        static_cast<uint16_t>(cur.distance)});
      for (size_t s = searched; s < i + cur.length; ++s) finder.skip(s);
      i += cur.length;
    }
    if (i >= end) break;
    cur = best_at(i, &saves);
  }
  return tokens;
}

SymbolCounts count_symbols(const std::vector<Token>& tokens) {
  SymbolCounts counts{};
  for (const Token& t : tokens) ++counts[t.symbol];
  return counts;
}

// With more than 315 different symbols, only the most used match lengths
// keep a symbol; other matches are split into allowed lengths with the same
// distance (each part copies what the whole would) and literals. `counts`
// are the tokens' symbols; returns whether the tokens changed.
bool fit_leaf_limit(std::vector<Token>& tokens, std::span<const uint8_t> data,
                    const SymbolCounts& counts) {
  unsigned used = 1;  // the end symbol
  for (unsigned sym = 0; sym < symbol_count; ++sym)
    used += sym != m11_end_symbol && counts[sym] != 0;
  if (used <= max_leaves) return false;
  std::array<uint64_t, m11_max_match + 1> bytes_by_length{};
  for (unsigned l = m11_min_match; l <= m11_max_match; ++l)
    bytes_by_length[l] = counts[m11_match_symbol(l)] * l;
  // Room for every literal and the end symbol; the rest go to lengths.
  std::vector<unsigned> lengths(m11_max_match + 1 - m11_min_match);
  std::iota(lengths.begin(), lengths.end(), m11_min_match);
  std::stable_sort(lengths.begin(), lengths.end(),
                   [&](unsigned a, unsigned b) { return bytes_by_length[a] > bytes_by_length[b]; });
  std::array<bool, m11_max_match + 1> allowed{};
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
  return true;
}

// Huffman code lengths for the counts (0 = symbol unused; two used at
// least), at most max_code_length; counts are halved until the tree is
// shallow enough. The tree is built by the two-queue method: leaves sorted
// by weight, and inner nodes, which come out in weight order by themselves.
std::vector<uint8_t> code_lengths(std::vector<uint64_t> counts) {
  std::vector<uint8_t> lengths(counts.size(), 0);
  std::vector<unsigned> order;
  for (unsigned s = 0; s < counts.size(); ++s)
    if (counts[s] != 0) order.push_back(s);
  const size_t leaves = order.size();
  std::vector<uint64_t> weight(2 * leaves - 1);
  std::vector<size_t> parent(2 * leaves - 1);
  std::vector<unsigned> depth(2 * leaves - 1);
  for (;;) {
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

std::vector<uint8_t> m11_encode(std::span<const uint8_t> data, const ParallelFor* parallel) {
  const size_t blocks = block_count(data.size());
  std::vector<Token> tokens;
  {
    std::vector<SymbolCounts> survey(blocks, SymbolCounts{});
    run_loop(parallel, blocks, [&](size_t k) { survey_block(data, k, survey[k]); });
    std::vector<uint64_t> first(symbol_count, 0);
    for (const SymbolCounts& c : survey)
      for (unsigned sym = 0; sym < symbol_count; ++sym) first[sym] += c[sym];
    first[m11_end_symbol] = 1;
    first[0] += 1;  // two leaves at least
    const std::vector<uint8_t> lengths = code_lengths(first);
    const uint8_t longest = *std::max_element(lengths.begin(), lengths.end());
    std::array<uint32_t, symbol_count> cost;
    for (unsigned sym = 0; sym < symbol_count; ++sym)  // an unused symbol costs a leaf
      cost[sym] = lengths[sym] != 0 ? lengths[sym] : longest + 2u;

    std::vector<std::vector<Token>> parts(blocks);
    run_loop(parallel, blocks, [&](size_t k) { parts[k] = parse_block(data, k, cost); });
    size_t total = 0;
    for (const std::vector<Token>& p : parts) total += p.size();
    tokens.reserve(total);
    for (const std::vector<Token>& p : parts) tokens.insert(tokens.end(), p.begin(), p.end());
  }
  SymbolCounts token_counts = count_symbols(tokens);
  if (fit_leaf_limit(tokens, data, token_counts)) token_counts = count_symbols(tokens);
  std::vector<uint64_t> counts(token_counts.begin(), token_counts.end());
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
