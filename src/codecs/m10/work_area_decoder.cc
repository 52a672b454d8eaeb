// Method 10 in the work area alone: the decoder for a host with no memory
// beside the work area (the DOS program). Its dictionary is the state
// block's three tables (prefix, suffix, age) as the format lays them out
// (codecs/m10/state.h). This file holds its fast loop and its dictionary
// as the careful loop reads it; the careful loop and the call around it are
// codecs/m10/careful_loop.h, shared with the fast decoder.
//
// The fast loop runs whole symbols while the input and the output hold its
// margins: one load reads a symbol (the next one is read while the current
// string is walked), a string of up to eight bytes is built in a register
// and stored at once, and the recycling scan works on the ages of 64
// entries at a time (codecs/m10/scan.h). What it does not finish (the end
// code, damage, a string for the run-length stage or longer than the
// output left) goes back to the careful loop, which so runs only near the
// ends of the buffers and on the rare strings.
#include "codecs/m10/work_area_decoder.h"

#include <cstddef>
#include <cstdint>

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
using m10::stack_bytes;
using m10::symbol_bytes;
using m10::word_bytes;
using enum m10::Mode;

// The dictionary as the careful loop sees it: the state block's tables.
struct TableDictionary {
  M10State& s;
  int prefix(int c) const { return s.tables.prefix[c]; }
  unsigned suffix(int c) const { return s.tables.suffix[c]; }
  void define(unsigned e, int prev, unsigned first) const {
    s.tables.prefix[e] = static_cast<int16_t>(prev);
    s.tables.suffix[e] = static_cast<uint8_t>(first);
  }
  uint8_t* ages() const { return s.tables.age; }
  void make_new(unsigned e) const { s.tables.age[e] = m10_age_new; }
};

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
      const uint8_t b = s.tables.suffix[c];
      escapes |= b == run_escape_byte;
      word = word << 8 | b;
      ages.used(static_cast<unsigned>(c));
      c = s.tables.prefix[c];
      ++n;
    }
    uint8_t* string = nullptr;  // the string, when it went through the stack
    if (c > 0) [[unlikely]] {
      // A longer string: the rest of the chain onto the stack, below the
      // seven bytes so far.
      store_le64(stack_end - word_bytes, word << 8);
      string = stack_end - n;
      while (static_cast<unsigned>(c) - 1 < top && string != s.stack + 1) {
        const uint8_t b = s.tables.suffix[c];
        escapes |= b == run_escape_byte;
        *--string = b;
        ages.used(static_cast<unsigned>(c));
        c = s.tables.prefix[c];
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
        if (!full) s.tables.age[entry] = m10_age_new;
      }
      s.tables.prefix[entry] = static_cast<int16_t>(prev_code);
      s.tables.suffix[entry] = static_cast<uint8_t>(first);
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

// The fast loop that suits the model: on the constants once every entry
// exists and the width is the widest.
unsigned fast_loop_for(M10State& s, Locals& l) {
  return l.model.top_code == m10_max_entry && l.model.code_width == m10_full_width
             ? fast_loop_full(s, l)
             : fast_loop_growing(s, l);
}

}  // namespace

void m10_work_area_init(void* state) { m10::reset(*static_cast<M10State*>(state)); }

uint8_t m10_work_area_decode(const uint8_t* input, uint16_t& in_count, uint8_t* output,
                             uint16_t& out_count, void* state, uint8_t final) {
  return m10::decode_call<TableDictionary>(input, in_count, output, out_count, state, final,
                                           fast_loop_for);
}

}  // namespace sfx
