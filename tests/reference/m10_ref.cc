// The reference method 10 decoder (see m10_ref.h): one resumable state
// machine over the bit stream. Each symbol is read (flagged or plain mode),
// expanded onto the stack through the prefix chain, written through the
// run-length stage, and then the model is updated (history, mode, width,
// new or recycled entry by the entry-by-entry scan).
#include "reference/m10_ref.h"

#include <cstddef>
#include <cstring>

#include "codecs/m10/decoder.h"
#include "format/m10_model.h"
#include "format/run_expander.h"

namespace sfx::ref {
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
  uint8_t stack[stack_bytes];
  int16_t prefix[m10_table_slots];
  uint8_t suffix[m10_table_slots];
  uint8_t age[m10_table_slots];
  uint8_t history[m10_history_slots];
};
#pragma pack(pop)

static_assert(sizeof(M10State) == m10_state_bytes);
static_assert(offsetof(M10State, resume_point) == 32);

// Resume points: where the next call continues.
enum Resume : uint16_t {
  resume_symbol = 0,  // between symbols
  resume_flag = 1,    // i: the flag bit
  resume_field = 2,   // i: the first byte of a field (field_bits = its width)
  resume_string = 3,  // o: stack bytes of the current string
  resume_run = 4,     // o: owed copies of rle_last, then the string
  resume_middle = 5,  // i: the whole middle byte of a split field
  resume_last = 6,    // i: the byte holding the last bits of a split field
};

M10Model load_model(const M10State& s) {
  M10Model m;
  m.code_width = s.code_width;
  m.width_limit = s.width_limit;
  m.flagged = s.flagged_mode != 0;
  m.top_code = s.top_code;
  m.scan_pos = s.scan_pos;
  m.recent_count = s.recent_count;
  m.history_pos = s.history_pos;
  return m;
}

void store_model(M10State& s, const M10Model& m) {
  s.code_width = static_cast<uint8_t>(m.code_width);
  s.width_limit = static_cast<uint16_t>(m.width_limit);
  s.flagged_mode = m.flagged ? 1 : 0;
  s.top_code = static_cast<uint16_t>(m.top_code);
  s.scan_pos = static_cast<uint16_t>(m.scan_pos);
  s.recent_count = static_cast<uint16_t>(m.recent_count);
  s.history_pos = static_cast<uint16_t>(m.history_pos);
}

}  // namespace

void m10_init(void* state) {
  M10State& s = *static_cast<M10State*>(state);
  store_model(s, M10Model{});
  s.prev_code = 0;
  s.stack_depth = 0;
  s.rle_escape = 0;
  s.rle_pending = 0;
  s.rle_last = 0;  // a member that opens with a run has no byte to repeat
  s.bit_pos = 0;
  s.resume_point = resume_symbol;
  std::memset(s.history, 0, sizeof s.history);
}

uint8_t m10_decode(const uint8_t* input, uint16_t& in_count, uint8_t* output, uint16_t& out_count,
                   void* state, uint8_t final) {
  M10State& s = *static_cast<M10State*>(state);

  // Local copy of the scalar fields.
  M10Model model = load_model(s);
  unsigned first_byte = s.first_byte;
  int prev_code = s.prev_code;
  int cur_code = s.cur_code;
  unsigned depth = s.stack_depth;
  RunExpander rle;
  rle.rle_escape = s.rle_escape;
  rle.rle_pending = s.rle_pending;
  rle.rle_last = s.rle_last;
  unsigned bit_pos = s.bit_pos;
  unsigned code_flag = s.code_flag;
  unsigned field_bits = s.field_bits;
  unsigned mode = s.resume_point;

  const uint8_t* in = input;
  unsigned avail = in_count;
  uint8_t* out = output;
  uint16_t free = out_count;
  uint8_t* const stack = s.stack;

  for (;;) {
    switch (mode) {
      case resume_symbol:
        // Fast path: three bytes hold any symbol (at most 7 used + 14 bits).
        if (avail >= 3) {
          const uint32_t window =
              (uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16) >> bit_pos;
          const uint32_t mask = (1u << model.code_width) - 1;
          unsigned used;
          if (!model.flagged) {
            cur_code = static_cast<int>(window & mask) - m10_plain_bias;
            used = model.code_width;
          } else if (window & 1) {
            code_flag = 1;
            cur_code = static_cast<int>((window >> 1) & mask);
            used = model.code_width + 1;
          } else {
            code_flag = 0;
            cur_code = m10_literal_code((window >> 1) & 0xFF);
            used = 9;
          }
          bit_pos += used;
          in += bit_pos >> 3;
          avail -= bit_pos >> 3;
          bit_pos &= 7;
          goto have_code;
        }
        if (!model.flagged) {
          field_bits = model.code_width;
          mode = resume_field;
          break;
        }
        mode = resume_flag;
        [[fallthrough]];

      case resume_flag:
        if (avail == 0) goto out_of_input;
        code_flag = (*in >> bit_pos) & 1u;
        if (++bit_pos == 8) {
          bit_pos = 0;
          ++in;
          --avail;
        }
        field_bits = code_flag ? model.code_width : 8;
        mode = resume_field;
        [[fallthrough]];

      case resume_field: {
        if (avail == 0) goto out_of_input;
        const unsigned left = 8 - bit_pos;
        if (left > field_bits) {
          cur_code = static_cast<int>((*in >> bit_pos) & ((1u << field_bits) - 1));
          bit_pos += field_bits;
          goto have_field;
        }
        // The field takes the top bits of this byte and spills into the next.
        cur_code = *in >> bit_pos;
        ++in;
        --avail;
        bit_pos = field_bits - left;  // bits still to read
        field_bits = left;            // bits read so far
        if (bit_pos == 0) goto have_field;
        mode = bit_pos >= 8 ? resume_middle : resume_last;
        break;
      }

      case resume_middle:
        if (avail == 0) goto out_of_input;
        cur_code |= static_cast<int>(unsigned{*in} << field_bits);
        field_bits += 8;
        ++in;
        --avail;
        bit_pos -= 8;
        if (bit_pos == 0) goto have_field;
        mode = resume_last;
        [[fallthrough]];

      case resume_last:
        if (avail == 0) goto out_of_input;
        cur_code |= static_cast<int>((*in & ((1u << bit_pos) - 1)) << field_bits);
        // bit_pos now counts the bits used of this byte, which stays current.
        goto have_field;

      have_field:
        // The raw field value becomes the symbol's code.
        if (!model.flagged) {
          cur_code -= m10_plain_bias;
        } else if (!code_flag) {
          cur_code = m10_literal_code(static_cast<unsigned>(cur_code));
        }

      have_code:
        if (cur_code == m10_end_code) {  // everything given counts as consumed
          out_count = static_cast<uint16_t>(out - output);
          return 1;
        }
        // Expand onto the stack, last byte first.
        depth = 0;
        if (cur_code > static_cast<int>(model.top_code)) {
          stack[depth++] = 0xFF;  // an entry not made yet reads as 0xFF
          first_byte = 0xFF;
        } else {
          int c = cur_code;
          while (c > 0) {
            // A loop or a prefix naming an entry not made yet: damaged data.
            if (depth == stack_bytes - 1) goto damaged;
            s.age[c] = m10_age_used;
            stack[depth++] = s.suffix[c];
            c = s.prefix[c];
            if (c > static_cast<int>(model.top_code)) goto damaged;
          }
          first_byte = m10_literal_byte(c);
          stack[depth++] = static_cast<uint8_t>(first_byte);
        }
        mode = resume_string;
        goto write_string;

      case resume_run:
        run_drain(rle, out, free);
        if (rle.rle_pending) goto out_of_output;
        mode = resume_string;
        [[fallthrough]];

      case resume_string:
      write_string:
        while (depth) {
          if (free == 0) goto out_of_output;
          run_put(rle, stack[--depth], out, free);
          if (rle.rle_pending) {
            mode = resume_run;
            goto out_of_output;
          }
        }
        // Model update; never after the member's first symbol.
        if (prev_code != 0) {
          const unsigned entry = m10_update(model, s.history, s.age, cur_code > 0);
          s.prefix[entry] = static_cast<int16_t>(prev_code);
          s.suffix[entry] = static_cast<uint8_t>(first_byte);
          s.age[entry] = m10_age_new;
        }
        prev_code = cur_code;
        mode = resume_symbol;
        if (free == 0) {
          if (avail == 0 && final) {
            out_count = static_cast<uint16_t>(out - output);
            return 1;
          }
          goto out_of_output;
        }
        break;

      default: goto damaged;
    }
  }

out_of_input:
  if (final) {  // a partly read symbol is dropped
    out_count = static_cast<uint16_t>(out - output);
    return 1;
  }
out_of_output:
  store_model(s, model);
  s.first_byte = static_cast<uint16_t>(first_byte);
  s.prev_code = static_cast<int16_t>(prev_code);
  s.cur_code = static_cast<int16_t>(cur_code);
  s.stack_depth = static_cast<uint16_t>(depth);
  s.rle_escape = rle.rle_escape;
  s.rle_pending = rle.rle_pending;
  s.rle_last = rle.rle_last;
  s.bit_pos = static_cast<uint16_t>(bit_pos);
  s.code_flag = static_cast<uint16_t>(code_flag);
  s.field_bits = static_cast<uint16_t>(field_bits);
  s.resume_point = static_cast<uint16_t>(mode);
  in_count = static_cast<uint16_t>(in - input);
  out_count = static_cast<uint16_t>(out - output);
  return 0;

damaged:
  // The symbol's string is not written; the CRC check reports the damage.
  out_count = static_cast<uint16_t>(out - output);
  return 1;
}

}  // namespace sfx::ref
