// Method 10's adaptive model, for the decoder and the encoder: after every
// symbol but a member's first, both record in a history of the last 500
// symbols whether it was an entry code, switch between flagged and plain
// mode by that count, and define one entry: the next new one, growing the
// code width when the mode's limit is reached, or once all 7935 exist, one
// recycled by age. The encoder stays in step with the decoder by taking the
// same steps through these functions.
#ifndef SFX_FORMAT_M10_MODEL_H_
#define SFX_FORMAT_M10_MODEL_H_

#include <cstdint>

namespace sfx {

// Symbol codes: the end 0, entries 1 to 7935, the literal b as -b - 1.
inline constexpr int m10_end_code = 0;
inline constexpr unsigned m10_max_entry = 7935;
inline constexpr unsigned m10_table_slots = m10_max_entry + 1;  // slot 0 belongs to no entry
inline constexpr int m10_literal_code(unsigned b) { return -static_cast<int>(b) - 1; }
inline constexpr unsigned m10_literal_byte(int code) {
  return ~static_cast<unsigned>(code) & 0xFFu;
}

// Flagged mode: a flag bit, then 8 bits of a literal (flag 0) or code_width
// bits of an entry (flag 1). Plain mode: code_width bits of code + 256.
inline constexpr int m10_plain_bias = 256;

inline constexpr unsigned m10_history_slots = 500;
// Plain mode while at least this many of the last 500 symbols were entries.
inline constexpr unsigned m10_plain_threshold = 375;

// Ages: a defined entry starts at 2; every entry on the prefix chain of a
// symbol read goes to 4. Recycling lowers ages as it scans.
inline constexpr uint8_t m10_age_new = 2;
inline constexpr uint8_t m10_age_used = 4;

// The entry count at which the code width grows, for a width and a mode:
// in plain mode the largest entry plus the bias must still fit the width.
inline constexpr unsigned m10_width_limit(unsigned width, bool flagged) {
  const unsigned all = 1u << width;
  return (flagged ? all : all - static_cast<unsigned>(m10_plain_bias)) & 0xFFFFu;
}

// The model's scalar part, as it is at the start of a member. The history
// (m10_history_slots bytes, zero at the start) and the ages
// (m10_table_slots bytes) are the caller's.
struct M10Model {
  unsigned code_width = 1;
  unsigned width_limit = m10_width_limit(1, true);
  bool flagged = true;
  unsigned top_code = 0;      // the highest entry defined
  unsigned scan_pos = 1;      // where the next recycling scan starts
  unsigned recent_count = 0;  // entry codes in the history
  unsigned history_pos = 0;
};

// Once all entries exist: the first entry after scan_pos whose age was 1,
// or, after one whole pass that lowers every age, the first of the lowest.
inline unsigned m10_recycle(M10Model& m, uint8_t* age) {
  unsigned p = m.scan_pos;
  unsigned lowest = 257;
  unsigned entry = m.scan_pos;
  for (;;) {
    p = p == m10_max_entry ? 1 : p + 1;
    const unsigned a = age[p];
    if (a < lowest) {
      entry = p;
      lowest = a;
    }
    age[p] = static_cast<uint8_t>(a - 1);
    if (a == 1 || p == m.scan_pos) break;
  }
  m.scan_pos = p;
  return entry;
}

// The step's first part: the history and the mode.
inline void m10_note_symbol(M10Model& m, uint8_t* history, bool is_entry) {
  const unsigned e = is_entry ? 1u : 0u;
  m.recent_count -= history[m.history_pos];
  history[m.history_pos] = static_cast<uint8_t>(e);
  m.recent_count += e;
  if (++m.history_pos == m10_history_slots) m.history_pos = 0;

  const bool want_flagged = m.recent_count < m10_plain_threshold;
  if (want_flagged != m.flagged) {
    m.flagged = want_flagged;
    m.width_limit = m10_width_limit(m.code_width, m.flagged);
  }
}

// The step's second part while entries are still being made: the next
// one, and the width it may need.
inline unsigned m10_new_entry(M10Model& m) {
  ++m.top_code;
  if (m.top_code >= m.width_limit) {
    ++m.code_width;
    m.width_limit = m10_width_limit(m.code_width, m.flagged);
  }
  return m.top_code;
}

// The step after a symbol (not the member's first); is_entry: its code was
// an entry's. Returns the entry to define, which the caller then gives the
// previous symbol's code as prefix, this symbol's first byte as suffix and
// age m10_age_new. Once all entries exist, recycle() picks the entry:
// m10_recycle or a scan with the same result.
template <typename Recycle>
inline unsigned m10_update_by(M10Model& m, uint8_t* history, bool is_entry, Recycle&& recycle) {
  m10_note_symbol(m, history, is_entry);
  return m.top_code < m10_max_entry ? m10_new_entry(m) : recycle();
}

// Once all entries exist the width is 13 bits and stays: 12 bits reach
// their limit below m10_max_entry, 13 bits not in either mode.
inline constexpr unsigned m10_full_width = 13;
static_assert(m10_width_limit(m10_full_width, false) > m10_max_entry &&
              m10_width_limit(m10_full_width - 1, true) <= m10_max_entry);

inline unsigned m10_update(M10Model& m, uint8_t* history, uint8_t* age, bool is_entry) {
  return m10_update_by(m, history, is_entry, [&] { return m10_recycle(m, age); });
}

}  // namespace sfx

#endif  // SFX_FORMAT_M10_MODEL_H_
