// Method 10 decoder, its dictionary in fast-path memory. Each symbol is
// read (flagged or plain mode), expanded through its prefix chain, written
// through the run-length stage, and then the model is updated (history,
// mode, width, new or recycled entry).
//
// Two loops share the work. The careful loop is one switch over the resume
// points: it reads a symbol field by field, expands it onto the stack and
// writes it byte by byte through the run-length stage, so that it can stop
// at any input or output byte. The fast loop runs whole symbols while the
// input and the output hold its margins, and gives the careful loop what it
// does not finish (the end code, damage, a string for the run-length stage
// or longer than the output left), which so runs only near the ends of the
// buffers and on the rare strings.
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
#include <cstring>
#include <type_traits>

#include "codecs/m10/scan.h"
#include "format/m10_model.h"
#include "format/run_expander.h"
#include "util/coding.h"

namespace sfx {
namespace {

// The longest string of a loop-free chain: every entry and a literal.
constexpr unsigned stack_bytes = m10_max_entry + 1;

// The dictionary in fast-path memory. Code c has index c + code_bias:
// the literals 0 to 255, the end code 256, the entries above; every
// prefix past the last entry (damaged data) has damaged_index.
constexpr unsigned code_bias = 256;
constexpr unsigned damaged_index = code_bias + m10_table_slots;
constexpr unsigned index_count = damaged_index + 1;

// A word: bits 0 to 7 the suffix (a literal's own byte), these flags, and
// from prefix_shift on the index of the prefix (a literal's own).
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

struct M10Fast {
  uint32_t word[index_count];
  uint8_t age[index_count];  // by index too: a literal's is written, never read
};
static_assert(sizeof(M10Fast) == m10_fast_bytes);

#pragma pack(push, 1)
struct M10State {
  // Scalar fields: copied to locals on entry, stored back before every
  // return that does not end the member.
  uint8_t code_width;
  uint16_t width_limit;
  uint8_t flagged_mode;
  uint16_t top_code;
  uint16_t first_byte;
  int16_t prev_code;
  int16_t cur_code;
  uint16_t scan_pos;
  uint16_t stack_depth;
  uint16_t recent_count;
  uint16_t history_pos;
  uint16_t rle_escape;
  uint16_t rle_pending;
  uint16_t rle_last;
  uint16_t bit_pos;  // split field waiting: bits still to read
  uint16_t code_flag;
  uint16_t field_bits;  // split field waiting: bits read so far
  // Used in place.
  uint16_t resume_point;
  // A string in the making ends at the stack's end; stack_depth bytes of it
  // are still to be written, from stack + stack_bytes - stack_depth on.
  uint8_t stack[stack_bytes];
  M10Fast* fast;  // the dictionary; the tables' room stays unused
  uint8_t unused[4 * m10_table_slots - sizeof(M10Fast*)];
  uint8_t history[m10_history_slots];
};
#pragma pack(pop)

static_assert(sizeof(M10State) == m10_state_bytes);
static_assert(offsetof(M10State, resume_point) == 32);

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
};

// The modes: the first seven are the resume points that a call stores in
// resume_point; the others are steps within a call.
//   symbol -> flag -> field [-> middle] [-> last] -> code -> expand -> string -> update -> symbol
//   string <-> run; the fast loop goes from symbol to symbol, or hands the
//   careful loop a code (expand) or a string (string).
enum Mode : uint16_t {
  mode_symbol = 0,  // i: between symbols
  mode_flag = 1,    // i: the flag bit
  mode_field = 2,   // i: the first byte of a field (field_bits = its width)
  mode_string = 3,  // o: stack bytes of the current string
  mode_run = 4,     // o: owed copies of rle_last, then the string
  mode_middle = 5,  // i: the whole middle byte of a split field
  mode_last = 6,    // i: the byte holding the last bits of a split field
  mode_code = 7,    // the field's value becomes the symbol's code
  mode_expand = 8,  // the code becomes a string on the stack
  mode_update = 9,  // the string is written: the model's step
};

// One call's working copy of the scalar fields and of its buffers.
struct Locals {
  const uint8_t* in;
  unsigned avail;  // input bytes from `in` on
  uint8_t* out;
  uint16_t free;  // output space from `out` on
  M10Model model;
  unsigned bit_pos, code_flag, field_bits;
  int prev_code, cur_code;
  unsigned first_byte;
  unsigned depth;
  RunExpander rle;
  M10Window ages;  // the ages, for the whole call
};

Locals load(M10State& s, const uint8_t* input, uint16_t in_count, uint8_t* output,
            uint16_t out_count) {
  Locals l;
  l.ages = {Dictionary{s}.ages(), &m10_active_codec()};
  l.in = input;
  l.avail = in_count;
  l.out = output;
  l.free = out_count;
  l.model.code_width = s.code_width;
  l.model.width_limit = s.width_limit;
  l.model.flagged = s.flagged_mode != 0;
  l.model.top_code = s.top_code;
  l.model.scan_pos = s.scan_pos;
  l.model.recent_count = s.recent_count;
  l.model.history_pos = s.history_pos;
  l.bit_pos = s.bit_pos;
  l.code_flag = s.code_flag;
  l.field_bits = s.field_bits;
  l.prev_code = s.prev_code;
  l.cur_code = s.cur_code;
  l.first_byte = s.first_byte;
  l.depth = s.stack_depth;
  l.rle.rle_escape = s.rle_escape;
  l.rle.rle_pending = s.rle_pending;
  l.rle.rle_last = s.rle_last;
  return l;
}

void store(M10State& s, const Locals& l, unsigned mode) {
  s.code_width = static_cast<uint8_t>(l.model.code_width);
  s.width_limit = static_cast<uint16_t>(l.model.width_limit);
  s.flagged_mode = l.model.flagged ? 1 : 0;
  s.top_code = static_cast<uint16_t>(l.model.top_code);
  s.scan_pos = static_cast<uint16_t>(l.model.scan_pos);
  s.recent_count = static_cast<uint16_t>(l.model.recent_count);
  s.history_pos = static_cast<uint16_t>(l.model.history_pos);
  s.bit_pos = static_cast<uint16_t>(l.bit_pos);
  s.code_flag = static_cast<uint16_t>(l.code_flag);
  s.field_bits = static_cast<uint16_t>(l.field_bits);
  s.prev_code = static_cast<int16_t>(l.prev_code);
  s.cur_code = static_cast<int16_t>(l.cur_code);
  s.first_byte = static_cast<uint16_t>(l.first_byte);
  s.stack_depth = static_cast<uint16_t>(l.depth);
  s.rle_escape = l.rle.rle_escape;
  s.rle_pending = l.rle.rle_pending;
  s.rle_last = l.rle.rle_last;
  s.resume_point = static_cast<uint16_t>(mode);
}

// A symbol takes at most 21 bits from the current byte on (7 used, a flag
// and 13), so one 32-bit load at the current byte holds any symbol.
constexpr unsigned symbol_bytes = 4;

// Reads the symbol at bit `pos` of `in`, with four bytes from in + pos / 8
// on; `pos` moves past it.
__attribute__((always_inline)) inline int read_symbol(bool flagged, unsigned width,
                                                      const uint8_t* in, size_t& pos) {
  const uint32_t bits = load_le32(in + pos / 8) >> (pos % 8);
  const uint32_t mask = (1u << width) - 1;
  if (!flagged) {
    pos += width;
    return static_cast<int>(bits & mask) - m10_plain_bias;
  }
  const bool entry = (bits & 1) != 0;
  pos += entry ? width + 1 : 9;
  return entry ? static_cast<int>((bits >> 1) & mask) : m10_literal_code((bits >> 1) & 0xFF);
}

__attribute__((always_inline)) inline int read_symbol(const M10Model& m, const uint8_t* in,
                                                      size_t& pos) {
  return read_symbol(m.flagged, m.code_width, in, pos);
}

// read_symbol for the careful loop, built for size.
[[gnu::cold]] int read_symbol_once(const M10Model& m, const uint8_t* in, size_t& pos) {
  return read_symbol(m, in, pos);
}

// Writes the string bytes at `src` through the run-length stage while
// there is space for the next byte and no run is owed; returns how many
// it took. The string is complete when that is n and no run is owed.
unsigned put_string(RunExpander& r, const uint8_t* src, unsigned n, uint8_t*& out, uint16_t& free) {
  unsigned taken = 0;
  while (taken < n && free != 0 && r.rle_pending == 0) run_put(r, src[taken++], out, free);
  return taken;
}

// Where the careful loop goes on with a string that put_string left
// unfinished (depth bytes still on the stack), or mode_update.
unsigned string_mode(const RunExpander& r, unsigned depth) {
  return r.rle_pending ? mode_run : depth ? mode_string : mode_update;
}

// The fast loop builds a string of up to eight bytes in a register, as
// the walk down its chain meets them (the last byte first), and writes it
// with one 8-byte store; only longer strings go through the stack. (Bytes
// just stored one by one would be slow to load again as a block.)
constexpr unsigned word_bytes = 8;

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

// The careful loop: from `mode` on, step by step, until the fast loop can
// take over (false) or the call ends (true; done set when the member
// ends). It runs a few symbols a call and is built for size.
[[gnu::cold]] bool careful_loop(M10State& s, Locals& l, unsigned& mode, uint8_t final,
                                uint8_t& done) {
  const Dictionary dict{s};
// The careful loop's input: a step that needs a byte and has none ends the
// call, and with it the member when no input follows.
#define NEED_BYTE()     \
  do {                  \
    if (l.avail == 0) { \
      done = final;     \
      return true;      \
    }                   \
  } while (0)
#define NEXT_BYTE() (++l.in, --l.avail)

  for (;;) {
    switch (mode) {
      case mode_symbol:
        if (l.free == 0) {  // the fast loop filled the space at the end of a string
          done = l.avail == 0 && final;
          return true;
        }
        if (l.avail >= symbol_bytes) {
          if (l.free >= word_bytes) return false;  // whole symbols in the fast loop
          size_t pos = l.bit_pos;
          l.cur_code = read_symbol_once(l.model, l.in, pos);
          l.in += pos / 8;
          l.avail -= static_cast<unsigned>(pos / 8);
          l.bit_pos = pos % 8;
          mode = mode_expand;
          break;
        }
        if (!l.model.flagged) {
          l.field_bits = l.model.code_width;
          mode = mode_field;
          break;
        }
        mode = mode_flag;
        [[fallthrough]];

      case mode_flag:
        NEED_BYTE();
        l.code_flag = (*l.in >> l.bit_pos) & 1u;
        if (++l.bit_pos == 8) {
          l.bit_pos = 0;
          NEXT_BYTE();
        }
        l.field_bits = l.code_flag ? l.model.code_width : 8;
        mode = mode_field;
        [[fallthrough]];

      case mode_field: {
        NEED_BYTE();
        const unsigned left = 8 - l.bit_pos;
        if (left > l.field_bits) {
          l.cur_code = static_cast<int>((*l.in >> l.bit_pos) & ((1u << l.field_bits) - 1));
          l.bit_pos += l.field_bits;
          mode = mode_code;
          break;
        }
        // The field takes the top bits of this byte and spills into the next.
        l.cur_code = *l.in >> l.bit_pos;
        NEXT_BYTE();
        l.bit_pos = l.field_bits - left;  // bits still to read
        l.field_bits = left;              // bits read so far
        mode = l.bit_pos == 0 ? mode_code : l.bit_pos >= 8 ? mode_middle : mode_last;
        break;
      }

      case mode_middle:
        NEED_BYTE();
        l.cur_code |= static_cast<int>(unsigned{*l.in} << l.field_bits);
        l.field_bits += 8;
        NEXT_BYTE();
        l.bit_pos -= 8;
        if (l.bit_pos == 0) {
          mode = mode_code;
          break;
        }
        mode = mode_last;
        [[fallthrough]];

      case mode_last:
        NEED_BYTE();
        l.cur_code |= static_cast<int>((*l.in & ((1u << l.bit_pos) - 1)) << l.field_bits);
        // bit_pos now counts the bits used of this byte, which stays current.
        mode = mode_code;
        [[fallthrough]];

      case mode_code:
        if (!l.model.flagged) {
          l.cur_code -= m10_plain_bias;
        } else if (!l.code_flag) {
          l.cur_code = m10_literal_code(static_cast<unsigned>(l.cur_code));
        }
        mode = mode_expand;
        [[fallthrough]];

      case mode_expand: {
        if (l.cur_code == m10_end_code) {  // everything given counts as consumed
          done = 1;
          return true;
        }
        // Onto the stack, last byte first.
        uint8_t* const end = s.stack + stack_bytes;
        l.depth = 0;
        if (l.cur_code > static_cast<int>(l.model.top_code)) {
          l.first_byte = 0xFF;  // an entry not made yet reads as 0xFF
        } else {
          int c = l.cur_code;
          while (c > 0) {
            // A loop or a prefix naming an entry not made yet: damaged data,
            // whose string is not written; the CRC check reports it.
            if (l.depth == stack_bytes - 1) {
              done = 1;
              return true;
            }
            l.ages.used(static_cast<unsigned>(c));
            end[-static_cast<int>(++l.depth)] = static_cast<uint8_t>(dict.suffix(c));
            c = dict.prefix(c);
            if (c > static_cast<int>(l.model.top_code)) {
              done = 1;
              return true;
            }
          }
          l.first_byte = m10_literal_byte(c);
        }
        end[-static_cast<int>(++l.depth)] = static_cast<uint8_t>(l.first_byte);
        mode = mode_string;
        [[fallthrough]];
      }

      case mode_string:
        l.depth -= put_string(l.rle, s.stack + stack_bytes - l.depth, l.depth, l.out, l.free);
        mode = string_mode(l.rle, l.depth);
        if (mode != mode_update) return true;
        [[fallthrough]];

      case mode_update:
        // Never after the member's first symbol.
        if (l.prev_code != 0) {
          const bool full = l.model.top_code == m10_max_entry;
          const unsigned entry = m10_update_by(l.model, s.history, l.cur_code > 0,
                                               [&] { return l.ages.recycle(l.model); });
          dict.define(entry, l.prev_code, l.first_byte);
          if (!full) dict.ages()[entry] = m10_age_new;  // a recycled one has it already
        }
        l.prev_code = l.cur_code;
        mode = mode_symbol;
        if (l.free == 0) {
          done = l.avail == 0 && final;
          return true;
        }
        break;

      case mode_run:
        run_drain(l.rle, l.out, l.free);
        if (l.rle.rle_pending) return true;
        mode = mode_string;
        break;

      default:  // not a resume point: a damaged state block ends the member
        done = 1;
        return true;
    }
  }
#undef NEED_BYTE
#undef NEXT_BYTE
}

}  // namespace

void m10_init(void* state, uint8_t* fast_area) {
  M10State& s = *static_cast<M10State*>(state);
  // All scalar fields from their start values; rle_last 0: a member that
  // opens with a run has no byte to repeat.
  store(s, Locals{}, mode_symbol);
  std::memset(s.history, 0, sizeof s.history);
  // The literals' words; every other reads as damaged until its entry is made.
  s.fast = reinterpret_cast<M10Fast*>(fast_area);
  for (unsigned i = 0; i < code_bias; ++i) s.fast->word[i] = literal_word(i);
  for (unsigned i = code_bias; i < index_count; ++i) s.fast->word[i] = damaged_word;
}

M10EntryView m10_entry(const void* state, unsigned e) {
  M10State& s = *static_cast<M10State*>(const_cast<void*>(state));
  const Dictionary dict{s};
  return {dict.prefix(static_cast<int>(e)), dict.suffix(static_cast<int>(e)), dict.ages()[e]};
}

uint8_t m10_decode(const uint8_t* input, uint16_t& in_count, uint8_t* output, uint16_t& out_count,
                   void* state, uint8_t final) {
  M10State& s = *static_cast<M10State*>(state);
  Locals l = load(s, input, in_count, output, out_count);
  unsigned mode = s.resume_point;
  uint8_t done = 0;
  do {
    while (mode == mode_symbol && l.avail >= symbol_bytes && l.free >= word_bytes)
      mode = fast_loop_for(s, l);
  } while (!careful_loop(s, l, mode, final, done));

  l.ages.flush();
  // A member that ends reports all of its input consumed and keeps no state.
  if (!done) {
    store(s, l, mode);
    in_count = static_cast<uint16_t>(l.in - input);
  }
  out_count = static_cast<uint16_t>(l.out - output);
  return done;
}

}  // namespace sfx
