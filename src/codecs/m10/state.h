// The layout of the method 10 decoders' memory: the state block (M10State,
// at the start of the work area, as the format lays it out) and the fast
// decoder's dictionary (M10Fast, in fast-path memory). The work-area decoder
// keeps the dictionary in the state block's tables; the fast one keeps it
// in M10Fast, and the tables' room holds only the pointer to it.
#ifndef SFX_CODECS_M10_STATE_H_
#define SFX_CODECS_M10_STATE_H_

#include <cstddef>
#include <cstdint>

#include "codecs/m10/decoder.h"
#include "format/m10_model.h"

namespace sfx {
namespace m10_layout {

// The longest string of a loop-free chain: every entry and a literal.
inline constexpr unsigned stack_bytes = m10_max_entry + 1;

// M10Fast: code c has index c + code_bias: the literals 0 to 255, the end
// code 256, the entries above; every prefix past the last entry (damaged
// data) has damaged_index.
inline constexpr unsigned code_bias = 256;
inline constexpr unsigned damaged_index = code_bias + m10_table_slots;
inline constexpr unsigned index_count = damaged_index + 1;

}  // namespace m10_layout

// The fast decoder's dictionary: for each index a word (its layout is the
// fast decoder's) and an age (a literal's is written, never read).
struct M10Fast {
  uint32_t word[m10_layout::index_count];
  uint8_t age[m10_layout::index_count];
};
static_assert(sizeof(M10Fast) == m10_fast_bytes);

#pragma pack(push, 1)
// The work-area decoder's dictionary, by code (slot 0 belongs to no entry).
struct M10Tables {
  int16_t prefix[m10_table_slots];
  uint8_t suffix[m10_table_slots];
  uint8_t age[m10_table_slots];
};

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
  uint8_t stack[m10_layout::stack_bytes];
  union {
    M10Tables tables;  // the work-area decoder's dictionary
    M10Fast* fast;     // the fast decoder's; the rest of the tables' room stays unused
  };
  uint8_t history[m10_history_slots];
};
#pragma pack(pop)

static_assert(sizeof(M10State) == m10_state_bytes);
static_assert(offsetof(M10State, resume_point) == 32);
static_assert(offsetof(M10State, tables) == 34 + m10_layout::stack_bytes);

}  // namespace sfx

#endif  // SFX_CODECS_M10_STATE_H_
