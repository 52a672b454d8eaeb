// The 0x90 run-length rule shared by method 3 (on its input) and by
// methods 8 and 10 (on their decoded bytes):
//   b (not 0x90)  write b, it becomes the last literal
//   0x90 0x00     write one 0x90
//   0x90 n        write the last literal n - 1 more times
// Each user keeps its own three fields; a run that does not fit the output
// space stays owed in rle_pending.
#ifndef SFX_FORMAT_RUN_EXPANDER_H_
#define SFX_FORMAT_RUN_EXPANDER_H_

#include <cstdint>
#include <cstring>

namespace sfx {

inline constexpr uint8_t run_escape_byte = 0x90;
// 0x90 0xFF: the most copies that one escape adds behind the literal.
inline constexpr unsigned run_max_repeat = 0xFF - 1;

struct RunExpander {
  uint16_t rle_escape = 0;   // a 0x90 waits for its count byte
  uint16_t rle_last = 0;     // last literal written (low 8 bits)
  uint16_t rle_pending = 0;  // copies of rle_last still owed
};

inline void run_reset(RunExpander& r) {
  r.rle_escape = 0;
  r.rle_pending = 0;
}

// Writes as many owed copies as fit; out and free advance.
inline void run_drain(RunExpander& r, uint8_t*& out, uint16_t& free) {
  if (r.rle_pending == 0) return;
  const uint16_t k = r.rle_pending < free ? r.rle_pending : free;
  std::memset(out, static_cast<uint8_t>(r.rle_last), k);
  out += k;
  free = static_cast<uint16_t>(free - k);
  r.rle_pending = static_cast<uint16_t>(r.rle_pending - k);
}

// One byte through the rule. Call only while free > 0.
inline void run_put(RunExpander& r, uint8_t b, uint8_t*& out, uint16_t& free) {
  if (r.rle_escape) {
    r.rle_escape = 0;
    if (b == 0) {
      *out++ = run_escape_byte;
      --free;
    } else {
      r.rle_pending = static_cast<uint16_t>(b - 1);
      run_drain(r, out, free);
    }
  } else if (b == run_escape_byte) {
    r.rle_escape = 1;
  } else {
    r.rle_last = b;
    *out++ = b;
    --free;
  }
}

}  // namespace sfx

#endif  // SFX_FORMAT_RUN_EXPANDER_H_
