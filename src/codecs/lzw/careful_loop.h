// The careful loop of methods 8 and 9, written once for both decoders: one
// switch over the modes, resumable at any input or output byte, over a
// side (a small policy type) that says where the decoded strings live. The
// fast decoder (decoder.cc) and the work-area decoder (work_area_decoder.cc)
// each instantiate it once.
#ifndef SFX_CODECS_LZW_CAREFUL_LOOP_H_
#define SFX_CODECS_LZW_CAREFUL_LOOP_H_

#include <cstdint>
#include <cstring>

#include "codecs/lzw/state.h"
#include "format/lzw_format.h"
#include "format/run_expander.h"
#include "util/coding.h"

namespace sfx {
namespace lzw_careful {

// read_pos is kept between calls as an offset; this bit marks an offset
// into carry rather than into the next call's input.
inline constexpr uint32_t read_pos_in_carry = 0x80000000u;

// Where a call goes on. The first four are the resume points a call stores
// in LzwState::mode; the others are steps within a call.
//   code -> string -> output -> group -> extract -> code is the path of every
//   code; output <-> run, group -> carry -> extract. The fast decoder's fast
//   loop takes over at code and hands back string, output or run.
enum Mode : uint16_t {
  mode_code = 0,     // o: a code read (at the start: the clear code), not yet decoded
  mode_output = 1,   // o: stack_depth decoded bytes owed to the output
  mode_run = 2,      // o: a run of the run-length stage owed (method 8)
  mode_carry = 3,    // i: carry holds the first bytes of a group
  mode_string = 4,   // the code read becomes its string
  mode_group = 5,    // a new group begins when the current one is used up
  mode_extract = 6,  // the next code is read from the current group
};

inline uint16_t get_prefix(const uint8_t* prefix, unsigned code) {
  return load_le16(prefix + 2 * code);
}

inline void set_prefix(uint8_t* prefix, unsigned code, uint16_t v) {
  store_le16(prefix + 2 * code, v);
}

// The width bits at bit (shift) of p, least significant bit first. Touches
// only the bytes that hold those bits.
inline unsigned read_code(const uint8_t* p, unsigned shift, unsigned width) {
  uint32_t v = p[0] | (static_cast<uint32_t>(p[1]) << 8);
  if (shift + width > 16) v |= static_cast<uint32_t>(p[2]) << 16;
  return (v >> shift) & ((1u << width) - 1);
}

// The state both decoders start a member with, up to width_max.
inline void init_state(LzwState& s, uint16_t width_max, uint8_t run_flag) {
  if (width_max > lzw_widest) width_max = lzw_widest;  // the driver rejects these
  s.stack_depth = 0;
  s.last_char = 0;
  s.code = lzw_clear_code;  // the first step is a clear
  s.old_code = 0;
  s.rle_last = 0;
  s.run_flag = run_flag ? 1 : 0;
  s.rle_pending = 0;
  s.rle_escape = 0;
  s.code_width = lzw_first_width;
  s.max_code = lzw_max_code_after_clear;
  s.code_limit = static_cast<uint16_t>(1u << width_max);
  s.bit_offset = 0;
  s.group_input = 0;
  s.mode = mode_code;  // the clear code's
  s.read_pos = 0;
  s.next_group = 0;
  s.width_max = width_max;
  for (unsigned c = 0; c < 256; ++c) {
    set_prefix(s.prefix, c, 0);
    s.suffix[c] = static_cast<uint8_t>(c);
  }
}

// One call's working copy of the scalar state and of its buffers; stored
// back at the call's one exit. A side may add fields of its own.
struct Locals {
  const uint8_t* read_pos;  // byte that holds the next code's first bit
  const uint8_t* next_group;
  bool in_carry;         // the current group is in carry
  unsigned remaining;    // the caller's input from the current group's start on
  unsigned group_input;  // bytes of the caller's input the current group took
  unsigned bit_offset;
  int group_bits;
  unsigned width;
  unsigned max_code;
  unsigned code;  // read, not yet decoded
  unsigned old_code;
  unsigned last_char;
  unsigned next_code;
  unsigned pending;  // decoded bytes still owed to the output
  uint8_t* out;      // where the next output byte goes
  uint16_t space;    // output space left
  RunExpander rle;
};

// The call resumes at `mode`, with `input` its new input: the references
// into the last call's input now point into this one.
inline void load(const LzwState& s, Locals& l, Mode mode, const uint8_t* input, uint16_t in_count,
                 uint8_t* output, uint16_t out_count) {
  l.read_pos = input;
  l.next_group = input;
  l.in_carry = false;
  if (mode != mode_carry) {
    const uint32_t rp = s.read_pos;
    l.in_carry = (rp & read_pos_in_carry) != 0;
    l.read_pos = l.in_carry ? s.carry + (rp & 0xFF) : input + (rp & 0xFFFF);
    l.next_group = input + (s.next_group & 0xFFFF);
  }
  l.remaining = in_count;
  l.group_input = s.group_input;
  l.bit_offset = s.bit_offset;
  l.group_bits = s.group_bits;
  l.width = s.code_width;
  l.max_code = s.max_code;
  l.code = s.code;
  l.old_code = s.old_code;
  l.last_char = s.last_char & 0xFF;
  l.next_code = s.next_code;
  l.pending = s.stack_depth;
  l.out = output;
  l.space = out_count;
  l.rle.rle_last = s.rle_last;
  l.rle.rle_pending = s.rle_pending;
  l.rle.rle_escape = s.rle_escape;
}

// The next call resumes at `mode` with its input starting at next_input,
// where this call's unconsumed input does.
inline void store(LzwState& s, const Locals& l, Mode mode, const uint8_t* next_input) {
  if (mode != mode_carry) {
    s.read_pos = l.in_carry ? read_pos_in_carry | static_cast<uint32_t>(l.read_pos - s.carry)
                            : static_cast<uint32_t>(l.read_pos - next_input);
    s.next_group = static_cast<uint32_t>(l.next_group - next_input);
  }
  s.group_input = static_cast<uint16_t>(l.group_input);
  s.bit_offset = static_cast<uint16_t>(l.bit_offset);
  s.group_bits = static_cast<int16_t>(l.group_bits);
  s.code_width = static_cast<uint16_t>(l.width);
  s.max_code = static_cast<uint16_t>(l.max_code);
  s.code = static_cast<uint16_t>(l.code);
  s.old_code = static_cast<uint16_t>(l.old_code);
  s.last_char = static_cast<uint16_t>(l.last_char);
  s.next_code = static_cast<uint16_t>(l.next_code);
  s.stack_depth = static_cast<uint16_t>(l.pending);
  s.rle_last = l.rle.rle_last;
  s.rle_pending = l.rle.rle_pending;
  s.rle_escape = l.rle.rle_escape;
  s.mode = mode;
}

// One DecoderCall (see format/methods.h) over the side `side`, whose type
// gives, with Locals its call's working copy (Locals or one that adds to
// it):
//   load(s, l), store(s, l)   its own fields of the state and the copy
//   fast(l, run_flag, mode)   before a code's string is made: true when it
//                             took the code on itself and set the next mode
//   clear(l)                  at the clear code, after the tables' reset
//   copy(l, code, code_limit, len)
//                             the string of code (at most next_code) when
//                             the side can give it without a walk, or nullptr
//   walked(l, sp, len, defined)
//                             the walked string at sp, where the side keeps it
//   define(l)                 beside the entry next_code that the string defines
//   decoded(l, code, len)     after the string of code is made
//   output(l, run_flag)       passes up to l.space of the l.pending owed
//                             bytes on; stops after a byte that leaves a run owed
// Besides where the strings live, the sides differ in one thing the caller
// sees: the fast side's output moves bytes in bulk and may scribble on the
// output space past what it reports, the work area's writes nothing there.
// Built into its caller, which chooses how it is optimised.
template <class Side>
[[gnu::always_inline]] inline uint8_t decode(Side& side, const uint8_t* input, uint16_t& in_count,
                                             uint8_t* output, uint16_t& out_count, LzwState& s,
                                             uint8_t final) {
  uint8_t* const prefix = s.prefix;
  uint8_t* const suffix = s.suffix;
  uint8_t* const carry = s.carry;
  const bool run_flag = s.run_flag != 0;
  const unsigned code_limit = s.code_limit;

  // A resume point the member's init did not set up ends the member (the
  // default case).
  auto mode = static_cast<Mode>(s.mode > mode_carry ? 0xFF : s.mode);
  typename Side::Locals l;
  load(s, l, mode, input, in_count, output, out_count);
  side.load(s, l);

  for (;;) {
    switch (mode) {
      case mode_code:
        if (l.space == 0) goto leave;
        if (l.code != lzw_clear_code && side.fast(l, run_flag, mode)) break;
        [[fallthrough]];

      case mode_string: {
        if (l.code == lzw_clear_code) {
          for (unsigned b = 0; b < 256; ++b) set_prefix(prefix, b, 0);
          l.next_code = lzw_entry_after_clear;
          l.group_bits = 0;
          l.width = lzw_first_width;
          l.max_code = lzw_max_code_after_clear;
          side.clear(l);
          mode = mode_group;
          break;
        }
        const unsigned incode = l.code;
        unsigned len;
        const uint8_t* str = side.copy(l, incode, code_limit, len);
        if (str == nullptr) {
          // Walk the chain onto the stack, from the string's last byte to its
          // first. `defined`: every entry on the way has been defined since
          // the last clear. Only damaged data walks off the table or
          // overfills the stack.
          bool defined = true;
          uint8_t* const stack_end = s.stack + lzw_layout::stack_size;
          uint8_t* sp = stack_end;
          unsigned code = incode;
          if (code >= l.next_code) {
            // KwKwK, or damaged data: the previous string and last_char.
            *--sp = static_cast<uint8_t>(l.last_char);
            code = l.old_code;
            defined = false;
            if (code >= l.next_code) goto end_member;  // cannot be decoded
          }
          while (code >= 256) {
            if (code >= lzw_table_size || sp == s.stack + 1) goto end_member;
            if (code >= l.next_code) defined = false;
            *--sp = s.suffix[code];
            code = get_prefix(s.prefix, code);
          }
          *--sp = s.suffix[code];
          len = static_cast<unsigned>(stack_end - sp);
          str = side.walked(l, sp, len, defined);
        }
        l.last_char = str[0];
        if (l.next_code < code_limit) {
          set_prefix(prefix, l.next_code, static_cast<uint16_t>(l.old_code));
          suffix[l.next_code] = static_cast<uint8_t>(l.last_char);
          side.define(l);
          ++l.next_code;
          if (l.next_code > l.max_code) {
            l.group_bits = 0;  // a new width starts a new group
            ++l.width;
            l.max_code = lzw_max_code(l.width, s.width_max);
          }
        }
        side.decoded(l, incode, len);
        l.old_code = incode;
        l.pending = len;
      }
        [[fallthrough]];

      case mode_output:
        side.output(l, run_flag);  // method 9 never owes a run
        if (l.rle.rle_pending > 0) {
          mode = mode_run;
          goto leave;
        }
        if (l.pending > 0) {
          mode = mode_output;
          goto leave;
        }
        [[fallthrough]];

      case mode_group:
        if (static_cast<int>(l.bit_offset) >= l.group_bits) {
          // Begin a new group: at next_group, in the caller's input.
          l.read_pos = l.next_group;
          l.in_carry = false;
          l.remaining -= l.group_input;
          unsigned g = l.width;
          if (l.remaining < l.width) {
            if (final) {
              if (l.remaining < 2) goto end_member;  // 0 or 1 byte left: the end
              g = l.remaining;                       // a short last group
            } else {
              if (l.remaining > 0) std::memcpy(carry, l.read_pos, l.remaining);
              s.carry_count = static_cast<uint16_t>(l.remaining);
              l.remaining = 0;  // counted as consumed
              mode = mode_carry;
              goto leave;
            }
          }
          l.next_group = l.read_pos + g;
          l.group_input = g;
          l.bit_offset = 0;
          l.group_bits = static_cast<int>(8 * g - l.width + 1);
        }
        [[fallthrough]];

      case mode_extract: {
        const unsigned shift = l.bit_offset & 7;
        l.code = read_code(l.read_pos, shift, l.width);
        l.read_pos += (shift + l.width) >> 3;
        l.bit_offset += l.width;
        mode = mode_code;
        break;
      }

      case mode_run: {
        run_drain(l.rle, l.out, l.space);
        if (l.rle.rle_pending > 0) goto leave;
        mode = mode_output;
        break;
      }

      case mode_carry: {
        unsigned have = s.carry_count;
        const unsigned need = l.width - have;
        unsigned g = l.width;
        if (need > l.remaining) {
          if (l.remaining > 0) std::memcpy(carry + have, input, l.remaining);
          have += l.remaining;
          s.carry_count = static_cast<uint16_t>(have);
          l.group_input = l.remaining;
          l.next_group = input + l.remaining;
          if (!final) {
            l.remaining = 0;
            goto leave;
          }
          if (have < 2) goto end_member;  // a last group too short for a code
          g = have;
        } else {
          std::memcpy(carry + have, input, need);
          l.next_group = input + need;
          l.group_input = need;
        }
        l.read_pos = carry;
        l.in_carry = true;
        l.bit_offset = 0;
        l.group_bits = static_cast<int>(8 * g - l.width + 1);
        mode = mode_extract;
        break;
      }

      default:  // a state that the member's init did not set up
        goto end_member;
    }
  }

end_member:
  // The member is complete (or cannot be decoded further): all input counts
  // as consumed and the state is not stored.
  out_count = static_cast<uint16_t>(l.out - output);
  return 1;

leave:
  // The next call's input starts where this call's unconsumed input does: at
  // the current group, or at this input when the group is in carry.
  store(s, l, mode, input + (in_count - l.remaining));
  side.store(s, l);
  in_count = static_cast<uint16_t>(in_count - l.remaining);
  out_count = static_cast<uint16_t>(l.out - output);
  return 0;
}

}  // namespace lzw_careful
}  // namespace sfx

#endif  // SFX_CODECS_LZW_CAREFUL_LOOP_H_
