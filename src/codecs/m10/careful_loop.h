// Method 10's careful loop and the call around it, written once for both
// decoders (codecs/m10/decoder.cc, codecs/m10/work_area_decoder.cc). The
// careful loop is one switch over the resume points: it reads a symbol field
// by field, expands it onto the stack and writes it byte by byte through the
// run-length stage, so that it can stop at any input or output byte. A call
// alternates it with the decoder's own fast loop, which runs whole symbols
// while the input and the output hold its margins.
//
// Each decoder supplies its dictionary as a small type over the state block:
//   int prefix(int c), unsigned suffix(int c)  entry c's (1 to top_code);
//       a prefix may name a code past top_code, which the walk stops at
//   void define(unsigned e, int prev, unsigned first)  entry e's prefix and suffix
//   uint8_t* ages()  the ages by code, for the recycling scan
//   void make_new(unsigned e)  entry e's age m10_age_new
// The functions here are static, each decoder's own copy: with external
// linkage GCC compiles the fast loops around read_symbol differently.
#ifndef SFX_CODECS_M10_CAREFUL_LOOP_H_
#define SFX_CODECS_M10_CAREFUL_LOOP_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codecs/m10/scan.h"
#include "codecs/m10/state.h"
#include "format/m10_model.h"
#include "format/run_expander.h"
#include "util/coding.h"

namespace sfx {
namespace m10 {

using m10_layout::stack_bytes;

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

template <class Dictionary>
static inline Locals load(M10State& s, const uint8_t* input, uint16_t in_count, uint8_t* output,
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

static inline void store(M10State& s, const Locals& l, unsigned mode) {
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

// The state block's part of a new member: all scalar fields from their start
// values (rle_last 0: a member that opens with a run has no byte to repeat)
// and an empty history.
static inline void reset(M10State& s) {
  store(s, Locals{}, mode_symbol);
  std::memset(s.history, 0, sizeof s.history);
}

// A symbol takes at most 21 bits from the current byte on (7 used, a flag
// and 13), so one 32-bit load at the current byte holds any symbol.
constexpr unsigned symbol_bytes = 4;

// Reads the symbol at bit `pos` of `in`, with four bytes from in + pos / 8
// on; `pos` moves past it.
__attribute__((always_inline)) static inline int read_symbol(bool flagged, unsigned width,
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

__attribute__((always_inline)) static inline int read_symbol(const M10Model& m, const uint8_t* in,
                                                             size_t& pos) {
  return read_symbol(m.flagged, m.code_width, in, pos);
}

// read_symbol for the careful loop, built for size.
[[gnu::cold]] static inline int read_symbol_once(const M10Model& m, const uint8_t* in,
                                                 size_t& pos) {
  return read_symbol(m, in, pos);
}

// The fast loops build a string of up to eight bytes in a register, as the
// walk down its chain meets them (the last byte first), and write it with
// one 8-byte store; only longer strings go through the stack. (Bytes just
// stored one by one would be slow to load again as a block.) So they run
// while the output holds a word.
constexpr unsigned word_bytes = 8;

// Writes the string bytes at `src` through the run-length stage while
// there is space for the next byte and no run is owed; returns how many
// it took. The string is complete when that is n and no run is owed.
static inline unsigned put_string(RunExpander& r, const uint8_t* src, unsigned n, uint8_t*& out,
                                  uint16_t& free) {
  unsigned taken = 0;
  while (taken < n && free != 0 && r.rle_pending == 0) run_put(r, src[taken++], out, free);
  return taken;
}

// Where the careful loop goes on with a string that put_string left
// unfinished (depth bytes still on the stack), or mode_update.
static inline unsigned string_mode(const RunExpander& r, unsigned depth) {
  return r.rle_pending ? mode_run : depth ? mode_string : mode_update;
}

// The careful loop: from `mode` on, step by step, until the fast loop can
// take over (false) or the call ends (true; done set when the member
// ends). It runs a few symbols a call and is built for size.
template <class Dictionary>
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
          if (!full) dict.make_new(entry);  // a recycled one has age m10_age_new already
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

// One DecoderCall (see format/methods.h): the fast loop, fast_loop(s, l),
// while it can run, the careful loop between; the state stored back unless
// the member ended.
template <class Dictionary, class FastLoop>
static inline uint8_t decode_call(const uint8_t* input, uint16_t& in_count, uint8_t* output,
                                  uint16_t& out_count, void* state, uint8_t final,
                                  FastLoop fast_loop) {
  M10State& s = *static_cast<M10State*>(state);
  Locals l = load<Dictionary>(s, input, in_count, output, out_count);
  unsigned mode = s.resume_point;
  uint8_t done = 0;
  do {
    while (mode == mode_symbol && l.avail >= symbol_bytes && l.free >= word_bytes)
      mode = fast_loop(s, l);
  } while (!careful_loop<Dictionary>(s, l, mode, final, done));

  l.ages.flush();
  // A member that ends reports all of its input consumed and keeps no state.
  if (!done) {
    store(s, l, mode);
    in_count = static_cast<uint16_t>(l.in - input);
  }
  out_count = static_cast<uint16_t>(l.out - output);
  return done;
}

}  // namespace m10
}  // namespace sfx

#endif  // SFX_CODECS_M10_CAREFUL_LOOP_H_
