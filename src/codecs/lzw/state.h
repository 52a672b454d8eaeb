// The layout of the methods 8 and 9 decoder's memory: its state block
// (LzwState, at the start of the work area) and its fast-path memory
// (LzwFast), whose sizes the work area and the fast area are planned by.
// Only the decoders in codecs/lzw/ read or write their fields.
#ifndef SFX_CODECS_LZW_STATE_H_
#define SFX_CODECS_LZW_STATE_H_

#include <cstddef>
#include <cstdint>

#include "format/lzw_format.h"

namespace sfx {
namespace lzw_layout {

// A walked chain, filled from the end: the longest string a code stands for.
inline constexpr uint16_t stack_size = 8192;
// One group of the widest codes.
inline constexpr uint16_t carry_size = lzw_group_bytes(lzw_widest);

// LzwFast::bytes: the single-byte strings at offsets 0 to 255 (and slack for
// the 16-byte moves that read past them), then the history of the decoded
// bytes. A string goes in at hist_write while hist_write is below slide_at,
// which leaves room behind it for the longest string and a move's overrun.
inline constexpr uint32_t hist_start = 320;
inline constexpr size_t history_bytes = size_t{1} << 20;
inline constexpr uint32_t slide_at = hist_start + history_bytes;
inline constexpr uint32_t move_overrun = 64;

}  // namespace lzw_layout

// The format's memory plan up to width_max, packed and in this order; the
// fast path's fields follow. The two references are 32-bit offsets (the
// caller's buffer may move between calls only as far as the protocol
// allows).
struct [[gnu::packed]] LzwState {
  uint16_t stack_depth;  // decoded bytes not yet passed to the output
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
  uint32_t read_pos;  // see the decoder's read_pos_in_carry
  uint32_t next_group;
  uint16_t mode;                       // where the next call goes on: a resume point
  uint8_t prefix[2 * lzw_table_size];  // 16-bit entries, little-endian
  uint8_t suffix[lzw_table_size];
  uint8_t stack[lzw_layout::stack_size];
  uint8_t carry[lzw_layout::carry_size];
  uint16_t carry_count;
  uint16_t width_max;
  uint8_t* fast;        // the LzwFast of this member
  uint32_t hist_write;  // offset in LzwFast::bytes where the next decoded byte goes
  uint32_t prev_pos;    // where the string of old_code was written
  uint32_t prev_meta;   // and its meta (see the decoder), or 0
};
// The memory plan's part.
static_assert(offsetof(LzwState, fast) == 32824, "LzwState layout");

// For each table entry where its string stands in the history and what it
// is (see the decoder's LzwEntry), and the history itself.
struct LzwFast {
  uint64_t entry[lzw_table_size];
  uint8_t bytes[lzw_layout::slide_at + lzw_layout::stack_size + lzw_layout::move_overrun];
};

}  // namespace sfx

#endif  // SFX_CODECS_LZW_STATE_H_
