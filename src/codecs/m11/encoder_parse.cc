// The parse runs backward: the cost of each position is the cheapest of a
// literal and of the lengths of each match there (those above the match
// before it, the longest `widest` of them that have a symbol), each plus
// the cost of the position it leads to, so one pass finds the cheapest
// path and a walk forward along the choices gives the tokens.
#include "codecs/m11/encoder_parse.h"

#include <algorithm>
#include <cstddef>

namespace sfx::m11 {
namespace {

// A match weighs at most this many of its lengths: one is seldom best cut
// far short, since the finder lists the shorter matches at each position
// too, and inside a long match the rest of it.
constexpr unsigned widest = 4;

}  // namespace

void parse_cheapest(std::span<const uint8_t> data, const MatchList& list, const Costs& costs,
                    std::vector<Token>* tokens, SymbolCounts& counts) {
  const size_t n = list.count.size();
  const uint8_t* const in = data.data() + list.start;
  // cost[k]: the cheapest bits from position k to the end; step[k]: the
  // choice there, its length (1: a literal) and its distance above.
  // Both are kept by each thread from one stretch to the next.
  thread_local std::vector<uint32_t> cost_memory;
  thread_local std::vector<uint32_t> step_memory;
  if (cost_memory.size() < n + 1) {
    cost_memory.resize(n + 1);
    step_memory.resize(n + 1);
  }
  uint32_t* const cost = cost_memory.data();
  uint32_t* const step = step_memory.data();
  cost[n] = 0;
  uint32_t after = 0;  // cost[k + 1], kept at hand
  size_t m = list.matches.size();
  for (size_t k = n; k-- > 0;) {
    uint32_t best = costs.literal[in[k]] + after;
    uint32_t choice = 1;
    const unsigned c = list.count[k];
    m -= c;
    const Match* const here = list.matches.data() + m;
    unsigned done = m11_min_match - 1;  // the longest length weighed so far
    for (const Match* mt = here; mt != here + c; ++mt) {
      const uint32_t dist = mt->distance_bits * cost_scale;
      const uint32_t* from = &cost[k];
      const auto weigh = [&](unsigned len) {
        const uint32_t x = costs.length[len] + dist + from[len];
        if (x < best) {
          best = x;
          choice = len | uint32_t{mt->distance} << 16;
        }
      };
      const unsigned longest = mt->length;
      if (longest < costs.first_forbidden) {  // every length up to it allowed
        const unsigned low =
            longest >= m11_min_match + widest ? longest + 1 - widest : m11_min_match;
        for (unsigned len = std::max(done + 1, low); len <= longest; ++len) weigh(len);
      } else {
        const unsigned upto = costs.allowed_up_to[longest];
        const unsigned low = upto > widest ? upto - widest : 0;
        for (unsigned a = std::max<unsigned>(costs.allowed_up_to[done], low); a < upto; ++a)
          weigh(costs.allowed[a]);
      }
      done = longest;
    }
    cost[k] = best;
    step[k] = choice;
    after = best;
  }
  for (size_t k = 0; k < n;) {
    const unsigned len = step[k] & 0xFFFFu;
    const unsigned symbol = len == 1 ? in[k] : m11_match_symbol(len);
    ++counts[symbol];
    if (tokens != nullptr)
      tokens->push_back({static_cast<uint16_t>(symbol), static_cast<uint16_t>(step[k] >> 16)});
    k += len;
  }
}

void count_greedy(std::span<const uint8_t> data, const MatchList& list, SymbolCounts& counts) {
  const size_t n = list.count.size();
  size_t m = 0;
  for (size_t k = 0; k < n;) {
    const unsigned c = list.count[k];
    const unsigned len = c != 0 ? list.matches[m + c - 1].length : 0;
    size_t next = k + 1;
    if (len >= 4 || (len == 3 && list.matches[m + c - 1].distance_bits <= 10)) {
      ++counts[m11_match_symbol(len)];
      next = k + len;
    } else {
      ++counts[data[list.start + k]];
    }
    for (; k < next; ++k) m += list.count[k];
  }
}

}  // namespace sfx::m11
