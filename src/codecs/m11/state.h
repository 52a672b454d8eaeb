// The layout of the method 11 decoder's state block, M11State, at the start
// of the work area: the format's fields in their order, up to fill_bits,
// then the fast decoder's own. The first 8192 bytes are the history window
// in the work-area decoder and the fast decoder's first lookup in the fast
// one; a member's init says which it is. Only the two decoders and their
// shared careful loop (codecs/m11/careful_loop.h) read or write its fields.
#ifndef SFX_CODECS_M11_STATE_H_
#define SFX_CODECS_M11_STATE_H_

#include <cstddef>
#include <cstdint>

#include "format/m11_format.h"

namespace sfx {
namespace m11_layout {

// The fast decoder's first lookup: fast_bits of a code at once.
inline constexpr unsigned fast_bits = 12;
inline constexpr unsigned fast_size = 1u << fast_bits;

}  // namespace m11_layout

struct M11State {
  union {
    uint8_t window[m11_window_size];               // the last 8192 bytes before this call's output
    uint16_t fast_payload[m11_layout::fast_size];  // see the fast decoder's FastTable
  };
  uint16_t code_table[m11_max_entries];
  uint16_t entry_count;   // N
  uint16_t position;      // 60 + bytes produced, held at 65535
  uint16_t bit_buffer;    // unused bits, next bit lowest (held bytes while the table is read)
  uint16_t resume_value;  // see careful_loop.h's Mode
  uint8_t resume_point;   // a Mode
  uint8_t bit_count;      // bits in bit_buffer (bit position while the table is read)
  uint16_t resume_count;  // see careful_loop.h's Mode
  uint8_t fill_bits;      // zero fill bits at the top of bit_buffer (input used up, final set)
  // The fast decoder's.
  uint16_t history_at;  // offset in history of the next output byte
  uint8_t* history;     // m11_fast_bytes; the 8192 bytes in front of history_at are the history
  uint8_t fast_length[m11_layout::fast_size];  // see the fast decoder's FastTable
};
static_assert(sizeof(M11State::window) == sizeof(M11State::fast_payload));
static_assert(offsetof(M11State, code_table) == m11_window_size &&
                  offsetof(M11State, resume_point) == m11_window_size + 2 * m11_max_entries + 8 &&
                  offsetof(M11State, fill_bits) == m11_window_size + 2 * m11_max_entries + 12,
              "M11State layout");

}  // namespace sfx

#endif  // SFX_CODECS_M11_STATE_H_
