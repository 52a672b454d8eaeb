// Method 10 decoder, its dictionary in fast-path memory. Each symbol is
// read (flagged or plain mode), expanded through its prefix chain, written
// through the run-length stage, and then the model is updated (history,
// mode, width, new or recycled entry).
//
// Two loops share the work. The careful loop (codecs/m10/careful_loop.h,
// shared with the work-area decoder) is one switch over the resume points,
// so that it can stop at any input or output byte. The fast loop here runs
// whole symbols while the input and the output hold its margins, and gives
// the careful loop what it does not finish (the end code, damage, a string
// for the run-length stage or longer than the output left), which so runs
// only near the ends of the buffers and on the rare strings. This file also
// holds the dictionary's word format and the dictionary as the careful loop
// reads it.
//
// Why the fast loop is fast:
// - One 32-bit word a code holds the suffix, whether it is 0x90, whether the
//   chain goes on and where, so a chain step is one load. A literal's word
//   names itself as its prefix: a walk of a fixed number of steps needs no
//   branch on the string's length, since the steps past the literal take its
//   byte again, and those are counted off at the end. The words of entries
//   not made yet are marked damaged, and a walk tests the marks it gathered
//   once, at its end.
// - An entry on a chain costs one age byte; the block of ages that the
//   recycling scan holds as bit planes (codecs/m10/scan.h) a chain seldom
//   meets, and the walk only notes whether it did.
// - While the scan stays in one block its stops are the lanes of age 1 it
//   found there, in order: a stop takes the lowest, and lowering the lanes
//   passed waits until the scan moves on.
// - Symbols run in batches that no margin can stop (input, output, the
//   history's end, a change of mode), and within them an inner loop that
//   calls nothing takes the common symbols, a literal or a short string,
//   with the mode a constant.
#include "codecs/m10/decoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "codecs/m10/careful_loop.h"
#include "codecs/m10/scan.h"
#include "codecs/m10/state.h"
#include "format/m10_model.h"
#include "format/run_expander.h"
#include "util/coding.h"

namespace sfx {
namespace {

using m10::Locals;
using m10::read_symbol;
using m10::symbol_bytes;
using m10::word_bytes;
using m10_layout::code_bias;
using m10_layout::damaged_index;
using m10_layout::index_count;
using m10_layout::stack_bytes;
using enum m10::Mode;

// The dictionary in fast-path memory (M10Fast) holds a word and an age for
// each index, code + code_bias (codecs/m10/state.h). A word: bits 0 to 7 the suffix (a literal's
// own byte), these flags, and from prefix_shift on the index of the prefix (a literal's own).
constexpr uint32_t word_escape = 1u << 8;   // the suffix is 0x90
constexpr uint32_t word_damaged = 1u << 9;  // no entry there: not made yet, or past the table
constexpr uint32_t word_entry = 1u << 10;   // an entry: the chain goes on at the prefix
constexpr uint32_t word_goes_on = word_entry | word_damaged;
constexpr unsigned prefix_shift = 18;

constexpr uint32_t suffix_bits(unsigned b) { return b | (b == run_escape_byte ? word_escape : 0); }
constexpr uint32_t literal_word(unsigned index) {
  return suffix_bits(m10_literal_byte(static_cast<int>(index) - static_cast<int>(code_bias))) |
         index << prefix_shift;
}
constexpr uint32_t damaged_word = word_damaged | word_entry | damaged_index << prefix_shift;
// An entry of prefix `prev` (a literal, an entry, or past the table) and suffix `first`.
constexpr uint32_t entry_word(int prev, unsigned first) {
  const unsigned index = static_cast<unsigned>(prev + static_cast<int>(code_bias));
  return suffix_bits(first) | word_entry |
         (index < damaged_index ? index : damaged_index) << prefix_shift;
}
static_assert(literal_word(0) == 0xFF && (literal_word(255) & 0xFF) == 0 &&
              (index_count - 1) >> (32 - prefix_shift) == 0);

// The dictionary as the careful loop sees it: by code, 1 to 7935.
struct Dictionary {
  M10State& s;
  // A prefix past the table reads as the first code past it.
  int prefix(int c) const {
    return static_cast<int>(s.fast->word[c + code_bias] >> prefix_shift) -
           static_cast<int>(code_bias);
  }
  unsigned suffix(int c) const { return s.fast->word[c + code_bias] & 0xFFu; }
  void define(unsigned e, int prev, unsigned first) const {
    s.fast->word[e + code_bias] = entry_word(prev, first);
  }
  uint8_t* ages() const { return s.fast->age + code_bias; }
  void make_new(unsigned e) const { ages()[e] = m10_age_new; }
};

// A string of up to walk_steps + 1 bytes takes the fast loop's walk
// without a branch.
constexpr unsigned walk_steps = 3;

// The string of an entry code, walked step by step through the word table:
// `bytes` holds up to eight of its bytes (the later ones in the higher
// bytes) and n counts them, `seen` gathers the flags of the words taken,
// `used` the lanes of the scan's block that the chain passed. A string
// longer than eight bytes goes onto the stack below them: `string` then
// points at it. `w` ends as the word of the last one taken: a literal's
// (its byte is the string's first), or one that goes on (damage, a loop or
// a chain longer than the stack) when the walk gave up.
struct Walk {
  uint64_t bytes = 0;
  uint32_t seen = 0;
  uint64_t used = 0;
  unsigned n = 0;
  uint32_t w = 0;
  uint8_t* string = nullptr;
};

// The walk on from `k`, which has taken k.w, the word at `index`. Each
// entry passed counts as used: its age byte is written, and its lane marked
// when it lies in the block the scan holds (window_index on, in word
// indices).
__attribute__((always_inline)) inline Walk walk_chain(const uint32_t* words, uint8_t* age, Walk k,
                                                      unsigned index, unsigned window_index,
                                                      uint8_t* stack, uint8_t* stack_end) {
  uint32_t w = k.w;
  const auto take = [&] {
    k.bytes = k.bytes << 8 | (w & 0xFFu);
    k.seen |= w;
  };
  const auto step = [&] {
    age[index] = m10_age_used;
    const unsigned lane = index - window_index;
    if (lane < m10_block) k.used |= uint64_t{1} << lane;
    index = w >> prefix_shift;
    w = words[index];
  };
  while ((w & word_goes_on) == word_entry && k.n < word_bytes) {
    step();
    take();
    ++k.n;
  }
  if ((w & word_goes_on) == word_entry) {
    store_le64(stack_end - word_bytes, k.bytes);
    uint8_t* string = stack_end - word_bytes;
    while ((w & word_goes_on) == word_entry && string != stack) {
      step();
      *--string = static_cast<uint8_t>(w);
      k.seen |= w;
    }
    k.string = string;
    k.n = static_cast<unsigned>(stack_end - string);
  }
  k.w = w;
  return k;
}

// The recycling scan as the fast loop runs it, over the block the window
// holds, with its work put off. While the block is held the scan's stops
// are the lanes of `ones` in order, less those a chain uses meanwhile: a
// lane the scan passes is lowered to at least 1 but lies behind it, and the
// entry it stops at gets age 2. So a stop only takes the lowest lane of
// `ones`; lowering the lanes passed and aging the entries redefined wait
// for settle(), which the window needs before it scans on to another block
// and at the loop's end.
struct QuickScan {
  M10Window& w;   // its planes and `ones` are current after settle()
  unsigned base;  // w.base
  uint64_t ones;  // w.ones less the stops since
  unsigned scan_pos;
  uint64_t ones_then, after_then;  // w.ones and w.after at the last settle()
  uint64_t late = 0;               // lanes used after the scan passed them

  QuickScan(M10Window& window, unsigned pos)
      : w(window),
        base(window.base),
        ones(window.ones),
        scan_pos(pos),
        ones_then(window.ones),
        after_then(window.after) {}

  // The lanes up to scan_pos, while a block is held.
  uint64_t behind() const { return (uint64_t{2} << ((scan_pos - base) & 63)) - 1; }

  unsigned stop() {
    const uint64_t first = ones & (0 - ones);
    ones ^= first;
    scan_pos = base + static_cast<unsigned>(__builtin_ctzll(first));
    return scan_pos;
  }

  // The lanes in `lanes`, whose age bytes are written, are used.
  void used(uint64_t lanes) {
    w.e0 |= lanes;
    w.not_e1 &= ~lanes;
    ones &= ~lanes;
    ones_then &= ~lanes;
    late |= lanes & behind();
  }

  // The window as the scan left it: the lanes passed since the last
  // settle() lowered, but those used since; the stops at age 2, but those
  // used since (4 already).
  void settle(M10Model& m) {
    m.scan_pos = scan_pos;
    if (w.base == M10Window::none) return;
    const uint64_t upto = behind();
    const uint64_t stops = ones_then & ~ones;
    w.lower(after_then & upto & ~stops & ~late);
    w.e0 |= stops & ~late;
    w.ones = ones_then = ones;
    w.after = after_then = ~upto;
    late = 0;
  }

  // The entry to redefine, as M10Window::recycle picks it.
  unsigned recycle(M10Model& m) {
    if (ones != 0) [[likely]]
      return stop();
    settle(m);
    const unsigned entry = w.recycle(m);
    base = w.base;
    ones = ones_then = w.ones;
    after_then = w.after;
    scan_pos = m.scan_pos;
    return entry;
  }
};

// The bits of a symbol of `code` read with `width`.
inline size_t symbol_bits(bool flagged, unsigned width, int code) {
  return flagged ? (code < 0 ? 9 : width + 1) : width;
}

// Whole symbols, while the input holds symbol_bytes for the next symbol and
// the output word_bytes. Entry: mode_symbol, both margins held. Returns
// mode_symbol at the symbol where a margin fails, or hands the careful loop
// the symbol it is at: mode_expand with the code read for the end code, an
// entry not made yet, a damaged chain and the symbol it cannot read ahead
// of; mode_string with the string on the stack for one that meets the
// run-length stage or is longer than the output left.
//
// The symbols run in batches that need no test of either margin, of the
// history's end or of a change of mode: each symbol reads at most 14 bits
// ahead and writes at most a word, but a string longer than that, which
// ends its batch; the history's count moves by at most one a symbol.
//
// Once every entry exists (from the 7937th symbol of a member on) the width
// stays 13, and an inner loop that calls nothing takes the common symbols:
// a literal, or a string of up to walk_steps + 1 bytes without 0x90 whose
// chain misses the scan's block, while the block holds a stop. Such a
// string takes walk_steps steps without a branch, writes age bytes only and
// tests whether the chain met the block, which it seldom does. Any other
// symbol, and every symbol before, is taken in full outside it.
__attribute__((noinline)) unsigned fast_loop_for(M10State& s, Locals& l) {
  M10Fast* const f = s.fast;
  const uint8_t* const in = l.in;
  size_t pos = l.bit_pos;  // in bits from `in` on
  // A symbol may be read from a position up to pos_last: four bytes on.
  const size_t pos_last = size_t{l.avail - symbol_bytes} * 8 + 7;
  uint8_t* out = l.out;
  uint8_t* const out_end = l.out + l.free;
  M10Model& model = l.model;
  QuickScan scan(l.ages, model.scan_pos);
  uint8_t* const history = s.history;
  uint8_t* const stack_end = s.stack + stack_bytes;
  unsigned mode = mode_symbol;
  bool first_symbol = l.prev_code == 0;  // the member's first: no model step follows it
  // The next entry's prefix part; a code past the table only comes from the careful loop.
  uint32_t prev_part = entry_word(l.prev_code, 0);

  // The symbol after the current one is read ahead; pos is past it.
  const auto read = [&] { return read_symbol(model.flagged, model.code_width, in, pos); };
  int next = read();
  bool ahead = true;  // next is read ahead, not taken
  while (mode == mode_symbol) {
    const size_t space = static_cast<size_t>(out_end - out);
    if (space < word_bytes) break;
    if (pos > pos_last || l.rle.rle_escape != 0) {
      // No symbol can be read ahead of it, or a 0x90 waits for its count:
      // the careful loop takes it.
      l.cur_code = next;
      ahead = false;
      mode = mode_expand;
      break;
    }
    // Symbols until a margin, the history's end or a change of mode (at
    // the batch's last symbol at the earliest).
    uint8_t* slot = history + model.history_pos;  // the next slot
    unsigned recent = model.recent_count;
    const unsigned switch_at = model.flagged ? m10_plain_threshold : m10_plain_threshold - 1;
    size_t batch = std::min({(pos_last - pos) / (m10_full_width + 1) + 1, space / word_bytes,
                             size_t{m10_history_slots - model.history_pos},
                             size_t{model.flagged ? switch_at - recent : recent - switch_at}});
    const bool full = model.top_code == m10_max_entry;
    // A symbol the common loop left with its first words taken: a longer
    // string, from walked_index on (walked.n 0: none).
    Walk walked;
    unsigned walked_index = 0;
    while (batch != 0) {
      int code;
      if (full) {
        // The common symbols, with the mode a constant.
        const auto common = [&](auto flagged_mode) {
          constexpr bool flagged = decltype(flagged_mode)::value;
          for (;;) {  // the common symbols
            code = next;
            next = read_symbol(flagged, m10_full_width, in, pos);
            if (scan.ones == 0) [[unlikely]]
              return;
            uint32_t w;  // the last word taken: the literal's
            if (code < 0) {
              w = f->word[static_cast<unsigned>(code + static_cast<int>(code_bias))];
              if (w & word_escape) [[unlikely]]
                return;
              *out++ = static_cast<uint8_t>(w);
              recent -= *slot;
              *slot = 0;
            } else {
              if (static_cast<unsigned>(code) - 1 >= m10_max_entry) [[unlikely]]
                return;
              // Down the chain: `w` is the word at `index`, `bytes` the
              // string so far, `seen` the flags of the words taken; past the
              // literal the steps take its word again, which counts no entry,
              // and its copies are dropped.
              const unsigned window_index = scan.base + code_bias;
              unsigned index = static_cast<unsigned>(code) + code_bias;
              w = f->word[index];
              uint64_t bytes = 0;
              uint32_t seen = 0;
              unsigned literal_steps = 0;
              unsigned nearest = ~0u;  // the least distance of an index past window_index
              for (unsigned j = 0; j < walk_steps; ++j) {
                bytes = bytes << 8 | (w & 0xFFu);
                seen |= w;
                f->age[index] = m10_age_used;
                nearest = std::min(nearest, index - window_index);
                index = w >> prefix_shift;
                w = f->word[index];
                literal_steps += (index - code_bias) >> 31;  // 1 for a literal
              }
              // On in full for a 0x90, damage, a longer string, or a chain
              // through the scan's block; a longer string alone goes on
              // from here.
              if ((((seen | w) & word_escape) | (w & word_goes_on)) != 0 || nearest < m10_block)
                  [[unlikely]] {
                if (nearest >= m10_block && (w & word_goes_on) == word_entry) {
                  walked = {bytes << 8 | (w & 0xFFu), seen | w, 0, walk_steps + 1, w, nullptr};
                  walked_index = index;
                }
                return;
              }
              // The literal is among the words taken after the first, and
              // every one after it is a copy.
              bytes = bytes << 8 | (w & 0xFFu);
              store_le64(out, bytes >> (8 * (literal_steps - 1)));
              out += walk_steps + 2 - literal_steps;
              recent += 1u - *slot;
              *slot = 1;
            }
            ++slot;
            const unsigned entry = scan.stop();  // with age m10_age_new when settled
            // The literal's word holds the suffix bits of its byte.
            f->word[entry + code_bias] = prev_part | (w & (0xFFu | word_escape));
            prev_part = word_entry | (static_cast<unsigned>(code) + code_bias) << prefix_shift;
            if (--batch == 0) return;
          }
        };
        if (model.flagged)
          common(std::true_type{});
        else
          common(std::false_type{});
        if (batch == 0) break;
      } else {
        code = next;
        next = read();
      }

      // The symbol `code` in full.
      uint32_t w;
      if (code < 0) {
        w = f->word[static_cast<unsigned>(code + static_cast<int>(code_bias))];
        if (w & word_escape) {
          l.cur_code = code;
          mode = mode_expand;
          break;
        }
        *out++ = static_cast<uint8_t>(w);
      } else {
        if (static_cast<unsigned>(code) - 1 >= model.top_code) {
          l.cur_code = code;  // the end code, or an entry not made yet
          mode = mode_expand;
          break;
        }
        if (walked.n == 0) {
          walked_index = static_cast<unsigned>(code) + code_bias;
          walked.w = f->word[walked_index];
          walked.bytes = walked.w & 0xFFu;
          walked.seen = walked.w;
          walked.n = 1;
        }
        const Walk k = walk_chain(f->word, f->age, walked, walked_index, scan.base + code_bias,
                                  s.stack, stack_end);
        walked.n = 0;
        scan.used(k.used);
        w = k.w;
        if (((k.seen & word_escape) | (w & word_goes_on)) != 0 ||
            k.n > static_cast<size_t>(out_end - out)) {
          l.cur_code = code;
          if (w & word_goes_on) {  // damaged: the careful loop ends the member
            mode = mode_expand;
            break;
          }
          // The careful loop writes it from the stack.
          if (k.string == nullptr)
            store_le64(stack_end - word_bytes, k.bytes << (8 * (word_bytes - k.n)));
          l.depth = k.n;
          l.first_byte = w & 0xFFu;
          mode = mode_string;
          break;
        }
        if (k.string == nullptr) {
          store_le64(out, k.bytes);
        } else {
          // Up to 16 bytes, the most of them, in two words.
          if (k.n <= 2 * word_bytes) {
            store_le64(out, load_le64(k.string));
            store_le64(out + k.n - word_bytes, load_le64(k.string + k.n - word_bytes));
          } else {
            std::memcpy(out, k.string, k.n);
          }
          // It wrote more than a word: the others of the batch must still fit.
          batch = std::min(batch, static_cast<size_t>(out_end - out - k.n) / word_bytes + 1);
        }
        out += k.n;
      }
      if (first_symbol) [[unlikely]] {
        first_symbol = false;
      } else if (full) {
        const unsigned is_entry = code > 0 ? 1 : 0;
        recent += is_entry - *slot;
        *slot = static_cast<uint8_t>(is_entry);
        ++slot;
        const unsigned entry = scan.recycle(model);  // with age m10_age_new already
        f->word[entry + code_bias] = prev_part | (w & (0xFFu | word_escape));
      } else {
        // The model's step as the rules order it: a new mode first, then
        // the entry and the width it may need.
        model.history_pos = static_cast<unsigned>(slot - history);
        model.recent_count = recent;
        const unsigned width = model.code_width;
        const bool flagged = model.flagged;
        const unsigned entry = m10_update_by(model, history, code > 0, [] { return 0u; });
        slot = history + model.history_pos;
        recent = model.recent_count;
        f->age[entry + code_bias] = m10_age_new;
        f->word[entry + code_bias] = prev_part | (w & (0xFFu | word_escape));
        if (model.code_width != width || model.flagged != flagged) {  // read the next again
          pos -= symbol_bits(flagged, width, next);
          next = read();
          if (model.flagged != flagged) batch = 1;  // the batch's bound on the count is gone
        }
      }
      prev_part = word_entry | (static_cast<unsigned>(code) + code_bias) << prefix_shift;
      --batch;
      if (!full && model.top_code == m10_max_entry) break;  // on with the inner loop
    }
    model.history_pos = static_cast<unsigned>(slot - history) % m10_history_slots;
    model.recent_count = recent;
    if (mode == mode_symbol && full && recent == switch_at) [[unlikely]] {
      // The mode changes from the next symbol on.
      pos -= symbol_bits(model.flagged, model.code_width, next);
      model.flagged = !model.flagged;
      model.width_limit = m10_width_limit(model.code_width, model.flagged);
      next = read();
    }
  }
  // The symbol read ahead is left unread.
  if (ahead) pos -= symbol_bits(model.flagged, model.code_width, next);
  scan.settle(model);

  // Every byte written here went out as itself: the last is the last literal.
  if (out != l.out) {
    l.rle.rle_last = out[-1];
    l.prev_code = static_cast<int>(prev_part >> prefix_shift) - static_cast<int>(code_bias);
  }
  l.in += pos / 8;
  l.avail -= static_cast<unsigned>(pos / 8);
  l.bit_pos = pos % 8;
  l.free = static_cast<uint16_t>(out_end - out);
  l.out = out;
  return mode;
}

}  // namespace

void m10_init(void* state, uint8_t* fast_area) {
  M10State& s = *static_cast<M10State*>(state);
  m10::reset(s);
  // The literals' words; every other reads as damaged until its entry is made.
  M10Fast* const f = reinterpret_cast<M10Fast*>(fast_area);
  s.fast = f;
  for (unsigned i = 0; i < code_bias; ++i) f->word[i] = literal_word(i);
  for (unsigned i = code_bias; i < index_count; ++i) f->word[i] = damaged_word;
}

M10EntryView m10_entry(const void* state, unsigned e) {
  M10State& s = *static_cast<M10State*>(const_cast<void*>(state));
  const Dictionary dict{s};
  return {dict.prefix(static_cast<int>(e)), dict.suffix(static_cast<int>(e)), dict.ages()[e]};
}

uint8_t m10_decode(const uint8_t* input, uint16_t& in_count, uint8_t* output, uint16_t& out_count,
                   void* state, uint8_t final) {
  return m10::decode_call<Dictionary>(input, in_count, output, out_count, state, final,
                                      fast_loop_for);
}

}  // namespace sfx
