// Method 11 encoder: a near-optimal parse into the 8192-byte history of
// spaces, under the one prefix code of the member, written as the code
// table the decoder walks from N - 2. The input goes in blocks of 256 KiB,
// each parsed on its own (its matches end within it, its finder starts from
// the 8192 bytes before it), so the blocks can run in any order or at once
// with the same result:
//   1. the survey: the matches of each block's first 32 KiB, a greedy parse
//      of them for the first symbol costs, then rounds of the cheapest
//      parse under the code of the round before, which also tell whether
//      matches of 3 bytes are worth finding in the rest;
//   2. every block parsed whole under the survey's code;
//   3. the member's code from what the blocks used, each block's bits
//      written at its place in the output.
#include "codecs/m11/encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numeric>

#include "codecs/m11/encoder_codes.h"
#include "codecs/m11/encoder_matches.h"
#include "codecs/m11/encoder_parse.h"
#include "format/m11_format.h"
#include "util/bit_writer.h"
#include "util/coding.h"

namespace sfx {
namespace {

using m11::Code;
using m11::Costs;
using m11::SymbolCounts;
using m11::Token;

constexpr size_t block_size = size_t{1} << 18;
constexpr size_t survey_size = block_size / 8;
constexpr unsigned survey_rounds = 2;
constexpr unsigned max_leaves = m11_max_entries / 2 + 1;  // N = 2 * (leaves - 1) <= 629
constexpr unsigned length_symbols = m11_max_match - m11_min_match + 1;
constexpr double leaf_bits = 2 * 11;  // a leaf's two entries of (mostly) 11 bits

struct Block {
  size_t start = 0;
  size_t end = 0;
  m11::MatchList list;
  std::vector<Token> tokens;
  SymbolCounts counts{};
  std::array<bool, 256> present{};  // the byte values in the block
  uint64_t bits = 0;                // of its tokens
  std::vector<uint8_t> out;         // its bits, behind its first bit's place in a byte
};

void add(SymbolCounts& sum, const SymbolCounts& c) {
  for (unsigned s = 0; s < m11::symbol_count; ++s) sum[s] += c[s];
}

// The symbol costs of the code for `counts`, the symbols of a `share` of
// the input (the end symbol and, for a code of one symbol, a literal
// added). A symbol the code lacks costs a bit more than its longest code; a
// length not `allowed` is forbidden. Each symbol also bears its part of its
// two table entries, spread over the uses expected in the whole input,
// which keeps a small member from leaves it hardly uses.
Costs costs_of(SymbolCounts counts, const std::array<bool, m11_max_match + 1>& allowed,
               double share) {
  counts[m11_end_symbol] = std::max<uint64_t>(counts[m11_end_symbol], 1);
  if (std::count_if(counts.begin(), counts.end(), [](uint64_t c) { return c != 0; }) < 2)
    ++counts[0];
  const std::vector<uint8_t> lengths = m11::code_lengths(counts);
  const unsigned missing = *std::max_element(lengths.begin(), lengths.end()) + 1u;
  const auto bits = [&](unsigned s) {
    const double uses = static_cast<double>(std::max<uint64_t>(counts[s], 1)) / share;
    return (lengths[s] != 0 ? lengths[s] : missing) * m11::cost_scale +
           static_cast<uint32_t>(leaf_bits * m11::cost_scale / uses);
  };
  Costs costs;
  for (unsigned b = 0; b < 256; ++b) costs.literal[b] = bits(b);
  unsigned count = 0;
  for (unsigned l = m11_min_match; l <= m11_max_match; ++l) {
    costs.length[l] = allowed[l] ? bits(m11_match_symbol(l)) : m11::forbidden;
    if (allowed[l]) costs.allowed[count++] = static_cast<uint8_t>(l);
    if (!allowed[l] && costs.first_forbidden > l) costs.first_forbidden = l;
    costs.allowed_up_to[l] = static_cast<uint8_t>(count);
  }
  return costs;
}

// With too many byte values for a leaf of every match length as well, the
// lengths `counts` uses most keep one; the others are not used.
std::array<bool, m11_max_match + 1> allowed_lengths(const SymbolCounts& counts, unsigned room) {
  std::array<bool, m11_max_match + 1> allowed{};
  std::vector<unsigned> order(length_symbols);
  std::iota(order.begin(), order.end(), m11_min_match);
  std::stable_sort(order.begin(), order.end(), [&](unsigned a, unsigned b) {
    return counts[m11_match_symbol(a)] > counts[m11_match_symbol(b)];
  });
  for (unsigned k = 0; k < std::min(room, length_symbols); ++k) allowed[order[k]] = true;
  return allowed;
}

// Bits written least significant first into a buffer sized beforehand.
class FastBits {
 public:
  FastBits(uint8_t* out, unsigned offset) : out_(out), fill_(offset) {}
  void put(uint32_t value, unsigned nbits) {  // nbits <= 32
    acc_ |= uint64_t{value} << fill_;
    fill_ += nbits;
    if (fill_ >= 32) {
      store_le32(out_, static_cast<uint32_t>(acc_));
      out_ += 4;
      acc_ >>= 32;
      fill_ -= 32;
    }
  }
  void flush() {
    for (; fill_ > 0; fill_ = fill_ > 8 ? fill_ - 8 : 0, acc_ >>= 8)
      *out_++ = static_cast<uint8_t>(acc_);
  }

 private:
  uint8_t* out_;
  uint64_t acc_ = 0;
  unsigned fill_;
};

// The bits of a block's tokens under `codes`.
uint64_t bits_of(const Block& b, const std::vector<Code>& codes) {
  uint64_t bits = 0;
  for (unsigned s = 0; s < m11::symbol_count; ++s) bits += b.counts[s] * codes[s].length;
  size_t i = b.start;
  for (const Token& t : b.tokens) {
    if (t.symbol < m11_end_symbol) {
      ++i;
      continue;
    }
    bits += m11::distance_bits(t.distance, i);
    i += m11_match_length(t.symbol);
  }
  return bits;
}

void write_block(Block& b, const std::vector<Code>& codes, unsigned offset, const Code* end) {
  const uint64_t total = offset + b.bits + (end != nullptr ? end->length : 0);
  b.out.assign((total + 7) / 8 + 8, 0);
  FastBits w(b.out.data(), offset);
  size_t i = b.start;
  for (const Token& t : b.tokens) {
    const Code& c = codes[t.symbol];
    w.put(c.bits, c.length);
    if (t.symbol < m11_end_symbol) {
      ++i;
      continue;
    }
    const unsigned nb = m11_low_bit_count(m11_start_position + i);
    const unsigned d = t.distance - 1u;
    const unsigned prefix = d >> nb;
    w.put(m11_prefix_codes[prefix] | (d & ((1u << nb) - 1)) << m11_prefix_lengths[prefix],
          m11_prefix_lengths[prefix] + nb);
    i += m11_match_length(t.symbol);
  }
  if (end != nullptr) w.put(end->bits, end->length);
  w.flush();
  b.out.resize((total + 7) / 8);
  b.tokens = {};
}

// What the survey finds: the costs every block is parsed under, and whether
// matches of 3 bytes are worth their time (a sixteenth of the matches at
// least: a file of costly literals, as code often is).
struct Plan {
  Costs costs;
  bool threes = true;
};

// 1. The survey.
Plan survey(std::span<const uint8_t> data, std::vector<Block>& blocks,
            const ParallelFor* parallel) {
  run_loop(parallel, blocks.size(), [&](size_t k) {
    Block& b = blocks[k];
    for (size_t i = b.start; i < b.end; ++i) b.present[data[i]] = true;
    const size_t survey_end = std::min(b.end, b.start + survey_size);
    b.list.start = b.start;
    m11::find_matches(data, b.start, survey_end, survey_end, true, b.list);
    m11::count_greedy(data, b.list, b.counts);
  });
  std::array<bool, 256> present{};
  SymbolCounts counts{};
  size_t surveyed = 0;
  for (const Block& b : blocks) {
    for (unsigned v = 0; v < 256; ++v) present[v] = present[v] || b.present[v];
    add(counts, b.counts);
    surveyed += b.list.count.size();
  }
  const double share = data.empty() ? 1.0 : static_cast<double>(surveyed) / data.size();
  // Every byte value there keeps a leaf, so that every parse has its
  // literals; the end symbol one, and the lengths share the rest.
  const auto literals = static_cast<unsigned>(std::count(present.begin(), present.end(), true));
  const unsigned room = max_leaves - 1 - literals;
  std::array<bool, m11_max_match + 1> allowed{};
  std::fill(allowed.begin() + m11_min_match, allowed.end(), true);
  for (unsigned round = 0; round < survey_rounds; ++round) {
    const Costs costs = costs_of(counts, allowed, share);
    run_loop(parallel, blocks.size(), [&](size_t k) {
      blocks[k].counts = {};
      m11::parse_cheapest(data, blocks[k].list, costs, nullptr, blocks[k].counts);
    });
    counts = {};
    for (const Block& b : blocks) add(counts, b.counts);
    // Where the lengths must share, each round takes them closer to their
    // room: the matches of the lengths that go find others in between.
    if (room < length_symbols) {
      const unsigned left = survey_rounds - 1 - round;
      allowed = allowed_lengths(counts, room + (length_symbols - room) * left / survey_rounds);
    }
  }
  uint64_t matches = 0;
  for (unsigned l = m11_min_match; l <= m11_max_match; ++l) matches += counts[m11_match_symbol(l)];
  return {costs_of(counts, allowed, share),
          counts[m11_match_symbol(m11_min_match)] * 16 >= matches};
}

// 2. Every block whole: the rest of its matches, then its parse.
void parse_blocks(std::span<const uint8_t> data, std::vector<Block>& blocks, const Plan& plan,
                  const ParallelFor* parallel) {
  run_loop(parallel, blocks.size(), [&](size_t k) {
    Block& b = blocks[k];
    // The block's matches and tokens go in memory that each thread keeps
    // from one block to the next; the tokens are then copied out.
    thread_local m11::MatchList list;
    thread_local std::vector<Token> tokens;
    list.start = b.start;
    list.count.assign(b.list.count.begin(), b.list.count.end());
    list.matches.assign(b.list.matches.begin(), b.list.matches.end());
    const size_t survey_end = b.start + b.list.count.size();
    b.list = {};
    m11::find_matches(data, survey_end, b.end, b.end, plan.threes, list);
    b.counts = {};
    tokens.clear();
    m11::parse_cheapest(data, list, plan.costs, &tokens, b.counts);
    b.tokens.assign(tokens.begin(), tokens.end());
  });
}

// 3. The member's code from what the blocks use, and the member: the table,
// then each block's bits at their place, the end symbol behind the last.
std::vector<uint8_t> write_member(std::vector<Block>& blocks, const ParallelFor* parallel) {
  SymbolCounts counts{};
  for (const Block& b : blocks) add(counts, b.counts);
  counts[m11_end_symbol] = 1;
  // A tree needs two leaves; an empty member gets a literal beside the end.
  if (std::count_if(counts.begin(), counts.end(), [](uint64_t c) { return c != 0; }) < 2)
    counts[0] = 1;
  const std::vector<uint8_t> lengths = m11::code_lengths(counts);
  std::vector<Code> codes(m11::symbol_count);
  const std::vector<uint16_t> entries = m11::build_table(lengths, codes);
  const auto n = static_cast<uint16_t>(entries.size());
  const uint16_t largest = *std::max_element(entries.begin(), entries.end());
  const auto width = static_cast<unsigned>(std::bit_width(largest));

  BitWriter header;
  header.put(n & 0xFFu, 8);
  header.put(n >> 8, 8);
  header.put(width, 8);
  for (uint16_t e : entries) header.put(e, width);
  const Code& end = codes[m11_end_symbol];
  if (blocks.empty()) {
    header.put(end.bits, end.length);
    return header.finish();
  }
  run_loop(parallel, blocks.size(), [&](size_t k) { blocks[k].bits = bits_of(blocks[k], codes); });
  std::vector<uint64_t> at(blocks.size() + 1);  // each block's first bit
  at[0] = header.bit_count();
  for (size_t k = 0; k < blocks.size(); ++k) at[k + 1] = at[k] + blocks[k].bits;
  // Each block's bytes go to their place, the first one aside: it holds
  // the last bits before the block, and is merged in order afterwards.
  std::vector<uint8_t> out((at.back() + end.length + 7) / 8, 0);
  run_loop(parallel, blocks.size(), [&](size_t k) {
    Block& b = blocks[k];
    write_block(b, codes, static_cast<unsigned>(at[k] % 8),
                k + 1 == blocks.size() ? &end : nullptr);
    std::copy(b.out.begin() + 1, b.out.end(), out.begin() + static_cast<ptrdiff_t>(at[k] / 8 + 1));
  });
  const std::vector<uint8_t> head = header.bytes();
  std::copy(head.begin(), head.end(), out.begin());
  for (size_t k = 0; k < blocks.size(); ++k) out[at[k] / 8] |= blocks[k].out[0];
  return out;
}

}  // namespace

std::vector<uint8_t> m11_encode(std::span<const uint8_t> data, const ParallelFor* parallel) {
  std::vector<Block> blocks((data.size() + block_size - 1) / block_size);
  for (size_t k = 0; k < blocks.size(); ++k) {
    blocks[k].start = k * block_size;
    blocks[k].end = std::min(data.size(), blocks[k].start + block_size);
  }
  const Plan plan = survey(data, blocks, parallel);
  parse_blocks(data, blocks, plan, parallel);
  return write_member(blocks, parallel);
}

}  // namespace sfx
