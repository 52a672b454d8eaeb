// The reference methods 8 and 9 decoder: LZW codes read in groups from the
// caller's input, decoded through the prefix/suffix tables onto a stack and
// copied out, with the run-length stage for method 8. One state machine,
// resumable at any input or output byte; all state lives in LzwState.
#include "reference/lzw_ref.h"

#include <cstddef>
#include <cstring>

#include "format/lzw_format.h"
#include "format/run_expander.h"

namespace sfx::ref {
namespace {

constexpr uint16_t stack_size = 8192;
constexpr uint16_t carry_size = lzw_group_bytes(lzw_widest);  // one group of the widest code

// read_pos is kept between calls as an offset; this bit marks an offset
// into carry rather than into the next call's input.
constexpr uint32_t read_pos_in_carry = 0x80000000u;

// Strings up to this long are copied out in one fixed-size move.
constexpr unsigned short_copy = 16;

// Where the next call goes on.
enum Resume : uint16_t {
  resume_start = 0,   // nothing read yet
  resume_output = 1,  // the stack still holds bytes of a string
  resume_run = 2,     // a run of the run-length stage is owed (method 8)
  resume_carry = 3,   // carry holds the first bytes of a group; needs input
  resume_code = 4,    // a code has been read and waits for output space
};

// Byte layout fixed by the format's memory plan: packed, in this order.
// The two references are 32-bit offsets (see read_pos_in_carry): the caller's buffer
// may move between calls only as far as the protocol allows.
struct [[gnu::packed]] LzwState {
  uint16_t stack_depth;
  uint16_t last_char;
  uint16_t code;
  uint16_t old_code;
  uint16_t rle_last;
  uint8_t run_flag;
  uint16_t rle_pending;
  uint16_t rle_escape;
  uint16_t code_width;
  uint16_t max_code;
  uint16_t code_limit;
  int16_t group_bits;
  uint16_t bit_offset;
  uint16_t next_code;
  uint16_t group_input;
  uint32_t read_pos;
  uint32_t next_group;
  uint16_t resume;
  uint8_t prefix[2 * lzw_table_size];  // 16-bit entries, host byte order, unaligned
  uint8_t suffix[lzw_table_size];
  uint8_t stack[stack_size];  // filled from the end: the top string is in order
  uint8_t carry[carry_size];
  uint16_t carry_count;
  uint16_t width_max;
};
static_assert(sizeof(LzwState) == 32824, "LzwState layout");
// A short move from the top of the stack reads at most short_copy - 1 bytes
// past its end; they must still lie inside the state.
static_assert(sizeof(LzwState) - offsetof(LzwState, carry) >= short_copy - 1,
              "short copies stay inside the state");

inline uint16_t get_prefix(const uint8_t* prefix, unsigned code) {
  uint16_t v;
  std::memcpy(&v, prefix + 2 * code, 2);
  return v;
}

inline void set_prefix(uint8_t* prefix, unsigned code, uint16_t v) {
  std::memcpy(prefix + 2 * code, &v, 2);
}

// The width bits at bit (shift) of p, least significant bit first. Touches
// only the bytes that hold those bits.
inline unsigned read_code(const uint8_t* p, unsigned shift, unsigned width) {
  uint32_t v = p[0] | (static_cast<uint32_t>(p[1]) << 8);
  if (shift + width > 16) v |= static_cast<uint32_t>(p[2]) << 16;
  return (v >> shift) & ((1u << width) - 1);
}

}  // namespace

uint16_t lzw_state_size() { return sizeof(LzwState); }

void lzw_init(void* state, uint16_t width_max, uint8_t run_flag) {
  auto* s = static_cast<LzwState*>(state);
  if (width_max > lzw_widest) width_max = lzw_widest;  // the driver rejects these
  s->stack_depth = 0;
  s->last_char = 0;
  s->code = lzw_clear_code;  // the first step is a clear
  s->old_code = 0;
  s->rle_last = 0;
  s->run_flag = run_flag ? 1 : 0;
  s->rle_pending = 0;
  s->rle_escape = 0;
  s->code_width = lzw_first_width;
  s->max_code = lzw_max_code_after_clear;
  s->code_limit = static_cast<uint16_t>(1u << width_max);
  s->bit_offset = 0;
  s->group_input = 0;
  s->resume = resume_start;
  s->width_max = width_max;
  for (unsigned c = 0; c < 256; ++c) {
    set_prefix(s->prefix, c, 0);
    s->suffix[c] = static_cast<uint8_t>(c);
  }
}

uint8_t lzw_decode(const uint8_t* input, uint16_t& in_count, uint8_t* output, uint16_t& out_count,
                   void* state, uint8_t final) {
  auto* s = static_cast<LzwState*>(state);
  uint8_t* const prefix = s->prefix;
  uint8_t* const suffix = s->suffix;
  uint8_t* const stack_end = s->stack + stack_size;
  uint8_t* const carry = s->carry;

  // Local copy of the scalar head.
  unsigned depth = s->stack_depth;
  unsigned last_char = s->last_char & 0xFF;
  unsigned code = s->code;
  unsigned old_code = s->old_code;
  RunExpander rle;
  rle.rle_last = s->rle_last;
  rle.rle_pending = s->rle_pending;
  rle.rle_escape = s->rle_escape;
  const bool run_flag = s->run_flag != 0;
  unsigned width = s->code_width;
  unsigned max_code = s->max_code;
  const unsigned code_limit = s->code_limit;
  int group_bits = s->group_bits;
  unsigned bit_offset = s->bit_offset;
  unsigned next_code = s->next_code;
  unsigned group_input = s->group_input;
  const uint8_t* read_pos = input;  // byte that holds the next code's first bit
  const uint8_t* next_group = input;
  bool in_carry = false;  // the current group is in carry
  uint16_t resume = s->resume;
  if (resume == resume_output || resume == resume_run || resume == resume_code) {
    const uint32_t rp = s->read_pos;
    in_carry = (rp & read_pos_in_carry) != 0;
    read_pos = in_carry ? carry + (rp & 0xFF) : input + (rp & 0xFFFF);
    next_group = input + (s->next_group & 0xFFFF);
  }

  unsigned remaining = in_count;  // input from the current group's start
  unsigned space = out_count;
  uint8_t* out = output;

  // Dispatch -> Process -> Output -> NextCode -> Extract -> Dispatch is the
  // path of every code; Run and Carry rejoin it. Dispatch stops when the
  // output space is used up, Output when it fills inside a string or a run,
  // NextCode when the input ends inside a group or the data ends.
  enum Mode {
    mode_dispatch,
    mode_process,
    mode_output,
    mode_run,
    mode_next_code,
    mode_carry,
    mode_extract
  };
  Mode mode = mode_dispatch;
  switch (resume) {
    case resume_output: mode = mode_output; break;
    case resume_run: mode = mode_run; break;
    case resume_carry: mode = mode_carry; break;
    default: mode = mode_dispatch; break;  // start (code is the clear) or a code read
  }

  for (;;) {
    switch (mode) {
      case mode_dispatch:
        if (space == 0) {
          resume = resume_code;
          goto suspend;
        }
        [[fallthrough]];

      case mode_process: {
        if (code == lzw_clear_code) {
          for (unsigned c = 0; c < 256; ++c) set_prefix(prefix, c, 0);
          next_code = lzw_entry_after_clear;
          group_bits = 0;
          width = lzw_first_width;
          max_code = lzw_max_code_after_clear;
          mode = mode_next_code;
          break;
        }
        const unsigned incode = code;
        uint8_t* sp = stack_end;
        if (code >= next_code) {
          // KwKwK: the string this very step defines.
          *--sp = static_cast<uint8_t>(last_char);
          code = old_code;
          if (code >= next_code) goto finish;  // cannot be decoded
        }
        while (code >= 256) {
          // Only damaged data walks off the table or overfills the stack.
          if (code >= lzw_table_size || sp == s->stack + 1) goto finish;
          *--sp = suffix[code];
          code = get_prefix(prefix, code);
        }
        last_char = suffix[code];
        *--sp = static_cast<uint8_t>(last_char);
        depth = static_cast<unsigned>(stack_end - sp);
        if (next_code < code_limit) {
          set_prefix(prefix, next_code, static_cast<uint16_t>(old_code));
          suffix[next_code] = static_cast<uint8_t>(last_char);
          ++next_code;
          if (next_code > max_code) {
            group_bits = 0;  // a new width starts a new group
            ++width;
            max_code = lzw_max_code(width, s->width_max);
          }
        }
        old_code = incode;
      }
        [[fallthrough]];

      case mode_output:
        if (!run_flag) {
          const unsigned n = depth < space ? depth : space;
          if (n <= short_copy && space >= short_copy) {
            // Most strings are short: one fixed-size move, which may read
            // past the stack into carry and writes only within the space.
            std::memcpy(out, stack_end - depth, short_copy);
          } else {
            std::memcpy(out, stack_end - depth, n);
          }
          out += n;
          space -= n;
          depth -= n;
        } else {
          uint16_t free = static_cast<uint16_t>(space);
          while (depth > 0 && free > 0) {
            run_put(rle, *(stack_end - depth), out, free);
            --depth;
            if (rle.rle_pending > 0) break;
          }
          space = free;
          if (rle.rle_pending > 0) {
            resume = resume_run;
            goto suspend;
          }
        }
        if (depth > 0) {
          resume = resume_output;
          goto suspend;
        }
        [[fallthrough]];

      case mode_next_code:
        if (static_cast<int>(bit_offset) >= group_bits) {
          // Begin a new group: at next_group, in the caller's input.
          read_pos = next_group;
          in_carry = false;
          remaining -= group_input;
          unsigned g = width;
          if (remaining < width) {
            if (final) {
              if (remaining < 2) goto finish;  // 0 or 1 byte left: the end
              g = remaining;                   // a short last group
            } else {
              if (remaining > 0) std::memcpy(carry, read_pos, remaining);
              s->carry_count = static_cast<uint16_t>(remaining);
              remaining = 0;  // counted as consumed
              resume = resume_carry;
              goto suspend;
            }
          }
          next_group = read_pos + g;
          group_input = g;
          bit_offset = 0;
          group_bits = static_cast<int>(8 * g - width + 1);
        }
        [[fallthrough]];

      case mode_extract: {
        const unsigned shift = bit_offset & 7;
        code = read_code(read_pos, shift, width);
        read_pos += (shift + width) >> 3;
        bit_offset += width;
        mode = mode_dispatch;
        break;
      }

      case mode_run: {
        uint16_t free = static_cast<uint16_t>(space);
        run_drain(rle, out, free);
        space = free;
        if (rle.rle_pending > 0) {
          resume = resume_run;
          goto suspend;
        }
        mode = mode_output;
        break;
      }

      case mode_carry: {
        unsigned have = s->carry_count;
        const unsigned need = width - have;
        unsigned g = width;
        if (need > remaining) {
          if (remaining > 0) std::memcpy(carry + have, input, remaining);
          have += remaining;
          s->carry_count = static_cast<uint16_t>(have);
          group_input = remaining;
          next_group = input + remaining;
          if (!final) {
            remaining = 0;
            resume = resume_carry;
            goto suspend;
          }
          if (have < 2) goto finish;  // a last group too short for a code
          g = have;
        } else {
          std::memcpy(carry + have, input, need);
          next_group = input + need;
          group_input = need;
        }
        read_pos = carry;
        in_carry = true;
        bit_offset = 0;
        group_bits = static_cast<int>(8 * g - width + 1);
        mode = mode_extract;
        break;
      }
    }
  }

finish:
  // The member is complete (or cannot be decoded further): all input counts
  // as consumed and the state is not stored.
  out_count = static_cast<uint16_t>(out - output);
  return 1;

suspend : {
  // The next call's input starts where this call's unconsumed input does:
  // at the current group, or at this input when the group is in carry.
  const uint8_t* const next_input = input + (in_count - remaining);
  s->stack_depth = static_cast<uint16_t>(depth);
  s->last_char = static_cast<uint16_t>(last_char);
  s->code = static_cast<uint16_t>(code);
  s->old_code = static_cast<uint16_t>(old_code);
  s->rle_last = rle.rle_last;
  s->rle_pending = rle.rle_pending;
  s->rle_escape = rle.rle_escape;
  s->code_width = static_cast<uint16_t>(width);
  s->max_code = static_cast<uint16_t>(max_code);
  s->group_bits = static_cast<int16_t>(group_bits);
  s->bit_offset = static_cast<uint16_t>(bit_offset);
  s->next_code = static_cast<uint16_t>(next_code);
  s->group_input = static_cast<uint16_t>(group_input);
  if (resume != resume_carry) {
    s->read_pos = in_carry ? read_pos_in_carry | static_cast<uint32_t>(read_pos - carry)
                           : static_cast<uint32_t>(read_pos - next_input);
    s->next_group = static_cast<uint32_t>(next_group - next_input);
  }
  s->resume = resume;
  in_count = static_cast<uint16_t>(in_count - remaining);
  out_count = static_cast<uint16_t>(out - output);
  return 0;
}
}

}  // namespace sfx::ref
