// Method 10 decoder. Each symbol is read (flagged or plain mode), expanded
// through its prefix chain, written through the run-length stage, and then
// the model is updated (history, mode, width, new or recycled entry).
//
// Two loops share the work. The careful loop is one switch over the resume
// points: it reads a symbol field by field, expands it onto the stack and
// writes it byte by byte through the run-length stage, so that it can stop
// at any input or output byte. The fast loop runs whole symbols while the
// input and the output hold its margins: one load reads a symbol (the next
// one is read while the current string is walked), a string of up to eight
// bytes is built in a register and stored at once, and the recycling scan
// works on the ages of 64 entries at a time (codecs/m10/scan.h). What it
// does not finish (the end code, damage, a string for the run-length stage
// or longer than the output left) goes back to the careful loop, which so
// runs only near the ends of the buffers and on the rare strings.
#include "codecs/m10/decoder.h"

#include <cstddef>
#include <cstring>

#include "codecs/m10/scan.h"
#include "format/m10_model.h"
#include "format/run_expander.h"
#include "util/coding.h"

namespace sfx {
namespace {

// The longest string of a loop-free chain: every entry and a literal.
constexpr unsigned stack_bytes = m10_max_entry + 1;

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
  int16_t prefix[m10_table_slots];
  uint8_t suffix[m10_table_slots];
  uint8_t age[m10_table_slots];
  uint8_t history[m10_history_slots];
};
#pragma pack(pop)

static_assert(sizeof(M10State) == m10_state_bytes);
static_assert(offsetof(M10State, resume_point) == 32);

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
  l.ages = {s.age, &m10_active_codec()};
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

// Whole symbols, while the input holds symbol_bytes for the next symbol and
// the output word_bytes. Entry: mode_symbol, both margins held. Returns
// mode_symbol at the symbol where a margin fails, or hands the careful loop
// the symbol it is at: mode_expand with the code read for the end code, an
// entry not made yet and a damaged chain; mode_string with the string on
// the stack for one that meets the run-length stage or is longer than the
// output left.
//
// Full: every entry exists (top_code m10_max_entry, width m10_full_width),
// as from early in a member on; the loop then runs on those constants.
// Otherwise it returns mode_symbol once the last entry is made.
template <bool Full>
__attribute__((always_inline)) inline unsigned fast_loop(M10State& s, Locals& l) {
  const uint8_t* const in = l.in;
  size_t pos = l.bit_pos;  // in bits from `in` on
  // The first position less than symbol_bytes before the end.
  const size_t pos_end = size_t{l.avail - symbol_bytes + 1} * 8;
  uint8_t* out = l.out;
  uint8_t* const out_end = l.out + l.free;
  M10Model model = l.model;
  int prev_code = l.prev_code;
  const bool escape_waits = l.rle.rle_escape != 0;  // then the first string goes back
  M10Window ages = l.ages;
  uint8_t* const stack_end = s.stack + stack_bytes;
  unsigned mode = mode_symbol;

  // The symbol after the current one is read ahead, from next_at on; pos
  // is past it. A change of mode or width reads it again.
  const auto read = [&](size_t& at) {
    return read_symbol(model.flagged, Full ? m10_full_width : model.code_width, in, at);
  };
  size_t next_at = pos;
  int next = read(pos);
  while (out_end - out >= static_cast<ptrdiff_t>(word_bytes)) {
    const int code = next;
    const bool more = pos < pos_end;
    next_at = pos;
    if (more) next = read(pos);
    const unsigned top = Full ? m10_max_entry : model.top_code;
    if (code >= 0 && static_cast<unsigned>(code) - 1 >= top) [[unlikely]] {
      l.cur_code = code;  // the end code, or an entry not made yet
      mode = mode_expand;
      break;
    }
    // Down the chain while it names entries that exist (1 to top_code);
    // each counts as used. Up to seven suffixes go into `word`, the later
    // bytes into the higher ones; n counts them.
    uint64_t word = 0;
    unsigned n = 0;
    bool escapes = false;
    int c = code;
    while (static_cast<unsigned>(c) - 1 < top && n < word_bytes - 1) {
      const uint8_t b = s.suffix[c];
      escapes |= b == run_escape_byte;
      word = word << 8 | b;
      ages.used(static_cast<unsigned>(c));
      c = s.prefix[c];
      ++n;
    }
    uint8_t* string = nullptr;  // the string, when it went through the stack
    if (c > 0) [[unlikely]] {
      // A longer string: the rest of the chain onto the stack, below the
      // seven bytes so far.
      store_le64(stack_end - word_bytes, word << 8);
      string = stack_end - n;
      while (static_cast<unsigned>(c) - 1 < top && string != s.stack + 1) {
        const uint8_t b = s.suffix[c];
        escapes |= b == run_escape_byte;
        *--string = b;
        ages.used(static_cast<unsigned>(c));
        c = s.prefix[c];
      }
      if (c > 0) {  // an entry not made yet, or a loop: the careful loop ends the member
        l.cur_code = code;
        mode = mode_expand;
        break;
      }
    }
    const unsigned first = m10_literal_byte(c);
    escapes |= first == run_escape_byte;
    if (string == nullptr) {
      word = word << 8 | first;
      ++n;
    } else {
      *--string = static_cast<uint8_t>(first);
      n = static_cast<unsigned>(stack_end - string);
    }
    if (escapes || escape_waits || n > static_cast<size_t>(out_end - out)) [[unlikely]] {
      // The careful loop writes it from the stack.
      if (string == nullptr) store_le64(stack_end - word_bytes, word << (8 * (word_bytes - n)));
      l.depth = n;
      l.cur_code = code;
      l.first_byte = first;
      mode = mode_string;
      break;
    }
    if (string == nullptr) {
      store_le64(out, word);
    } else {  // eight bytes a step, the last step ending with the string
      for (unsigned i = 0; i + word_bytes < n; i += word_bytes)
        store_le64(out + i, load_le64(string + i));
      store_le64(out + n - word_bytes, load_le64(string + n - word_bytes));
    }
    out += n;

    if (prev_code != 0) [[likely]] {
      const unsigned width = model.code_width;
      const bool flagged = model.flagged;
      unsigned entry;
      if constexpr (Full) {
        m10_note_symbol(model, s.history, code > 0);
        entry = ages.recycle(model);  // a recycled entry has age m10_age_new already
      } else {
        const bool full = top == m10_max_entry;
        entry = m10_update_by(model, s.history, code > 0, [&] { return ages.recycle(model); });
        if (!full) s.age[entry] = m10_age_new;
      }
      s.prefix[entry] = static_cast<int16_t>(prev_code);
      s.suffix[entry] = static_cast<uint8_t>(first);
      if ((model.code_width != width || model.flagged != flagged) && more) [[unlikely]] {
        pos = next_at;
        next = read(pos);
      }
    }
    prev_code = code;
    if (!more) break;
    if (!Full && model.top_code == m10_max_entry) break;  // on with the constants
  }
  pos = next_at;  // the symbol read ahead is left unread

  // Every byte written here went out as itself: the last is the last literal.
  if (out != l.out) l.rle.rle_last = out[-1];
  l.in += pos / 8;
  l.avail -= static_cast<unsigned>(pos / 8);
  l.bit_pos = pos % 8;
  l.free = static_cast<uint16_t>(out_end - out);
  l.out = out;
  l.model = model;
  l.prev_code = prev_code;
  l.ages = ages;
  return mode;
}

// The fast loop while entries are still being made: the first 7935 symbols
// of a member, built for size.
[[gnu::cold]] unsigned fast_loop_growing(M10State& s, Locals& l) { return fast_loop<false>(s, l); }

__attribute__((noinline)) unsigned fast_loop_full(M10State& s, Locals& l) {
  return fast_loop<true>(s, l);
}

// The careful loop: from `mode` on, step by step, until the fast loop can
// take over (false) or the call ends (true; done set when the member
// ends). It runs a few symbols a call and is built for size.
[[gnu::cold]] bool careful_loop(M10State& s, Locals& l, unsigned& mode, uint8_t final,
                                uint8_t& done) {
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
            end[-static_cast<int>(++l.depth)] = s.suffix[c];
            c = s.prefix[c];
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
          s.prefix[entry] = static_cast<int16_t>(l.prev_code);
          s.suffix[entry] = static_cast<uint8_t>(l.first_byte);
          if (!full) s.age[entry] = m10_age_new;  // a recycled one has it already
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

uint16_t m10_state_size() { return m10_state_bytes; }

void m10_init(void* state) {
  M10State& s = *static_cast<M10State*>(state);
  // All scalar fields from their start values; rle_last 0: a member that
  // opens with a run has no byte to repeat.
  store(s, Locals{}, mode_symbol);
  std::memset(s.history, 0, sizeof s.history);
}

uint8_t m10_decode(const uint8_t* input, uint16_t& in_count, uint8_t* output, uint16_t& out_count,
                   void* state, uint8_t final) {
  M10State& s = *static_cast<M10State*>(state);
  Locals l = load(s, input, in_count, output, out_count);
  unsigned mode = s.resume_point;
  uint8_t done = 0;
  do {
    while (mode == mode_symbol && l.avail >= symbol_bytes && l.free >= word_bytes)
      mode = l.model.top_code == m10_max_entry && l.model.code_width == m10_full_width
                 ? fast_loop_full(s, l)
                 : fast_loop_growing(s, l);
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
