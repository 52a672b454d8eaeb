// Method 11 encoder, its parse: the cheapest way through a stretch of the
// input under given symbol costs, as literals and the listed matches (each
// may also be taken a little shorter than listed), and the greedy parse
// that gives the first costs.
#ifndef SFX_CODECS_M11_ENCODER_PARSE_H_
#define SFX_CODECS_M11_ENCODER_PARSE_H_

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "codecs/m11/encoder_matches.h"
#include "format/m11_format.h"

namespace sfx::m11 {

inline constexpr unsigned symbol_count = m11_last_symbol + 1;
using SymbolCounts = std::array<uint64_t, symbol_count>;

// Costs in sixteenths of a bit.
inline constexpr uint32_t cost_scale = 16;
// The cost of a length that has no symbol; the parse never weighs one.
inline constexpr uint32_t forbidden = 1u << 30;

struct Costs {
  std::array<uint32_t, 256> literal{};
  std::array<uint32_t, m11_max_match + 1> length{};  // by match length, 3 to 255
  // The lengths not forbidden, shortest first, and for each length l the
  // number of them up to l; the shortest forbidden length (256: none).
  std::array<uint8_t, m11_max_match + 1> allowed{};
  std::array<uint8_t, m11_max_match + 1> allowed_up_to{};
  unsigned first_forbidden = m11_max_match + 1;
};

struct Token {
  uint16_t symbol;    // a literal, or m11_match_symbol(length)
  uint16_t distance;  // of a match
};

// The cheapest parse of the positions `list` covers, whose matches all end
// within them. Appends its tokens to `tokens` (when given) and counts their
// symbols into `counts`.
void parse_cheapest(std::span<const uint8_t> data, const MatchList& list, const Costs& costs,
                    std::vector<Token>* tokens, SymbolCounts& counts);

// Counts the symbols of a greedy parse over `list`: the longest match where
// there is one of 4 or more, or one of 3 within 128 bytes, else a literal.
void count_greedy(std::span<const uint8_t> data, const MatchList& list, SymbolCounts& counts);

}  // namespace sfx::m11

#endif  // SFX_CODECS_M11_ENCODER_PARSE_H_
