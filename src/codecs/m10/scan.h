// Method 10's recycling scan for the decoder: the same entries, scan
// positions and ages as m10_recycle, 64 entries a step.
//
// M10Window holds the ages of one block of 64 entries (the 7936 slots are
// 124 blocks) as two bit planes of age - 1: bit j of `e0` is bit 0 of the
// age of entry base + j less one, and bit j of `not_e1` is the inverse of
// its bit 1. A scan step is then a handful of 64-bit operations: the
// entries of age 1 are not_e1 & ~e0, the first of them after scan_pos ends
// the scan, and lowering every age before it by one is a subtraction done
// on the planes. Successive scans mostly stay in one block, so the ages are
// converted between bytes and planes only when the scan moves on. Two
// codecs do that conversion: one with 64-bit arithmetic, which runs
// everywhere, and on x86-64 one with AVX2 vector shifts, masks and
// compares (codecs/m10/scan_variants.h).
//
// Once the dictionary is full every age is 1 to 4: entries start at 2,
// reach 4 when used, and the entry a scan stops at, whose age it lowers to
// 0, is redefined at once with age 2. So the first age 1 after scan_pos is
// the first lowest one, and two planes hold every age. Slot 0, which
// belongs to no entry, keeps its byte.
#ifndef SFX_CODECS_M10_SCAN_H_
#define SFX_CODECS_M10_SCAN_H_

#include <cstdint>

#include "format/m10_model.h"

namespace sfx {

inline constexpr unsigned m10_block = 64;
inline constexpr unsigned m10_blocks = m10_table_slots / m10_block;
static_assert(m10_blocks * m10_block == m10_table_slots);

struct M10Planes {
  uint64_t e0, not_e1;
};

// Conversion of a block's 64 ages between bytes and planes. The planes go
// by value, so that the window's stay in registers.
struct M10PlaneCodec {
  M10Planes (*load)(const uint8_t* ages);
  void (*store)(M10Planes planes, uint8_t* ages);
};
// The active variant's codec: the fastest this CPU runs, unless a test has
// forced another (codecs/m10/scan_variants.h).
const M10PlaneCodec& m10_active_codec();

// After a whole pass that lowered every age (no entry had age 1): the
// first entry after scan_pos, in the order of the pass, with the lowest age.
unsigned m10_first_lowest(const M10Model& m, const uint8_t* age);

// The ages of the table `age`, of which the window holds at most one block,
// whose bytes in the table are stale until flush(). The decoder keeps one
// window for a whole call; the fast loop works on a copy in registers.
//
// While the next scan starts in the block held, `ones` is kept as its
// lanes of age 1 after scan_pos: that scan ends at the lowest of them, the
// one after it at the next, unless a chain has used it meanwhile. So a scan
// does not wait for the one before it to be worked out from scan_pos.
struct M10Window {
  // No block held: c - none is never below m10_block.
  static constexpr unsigned none = 1u << 16;

  uint8_t* age;
  const M10PlaneCodec* codec;
  unsigned base = none;  // the block's first entry
  uint64_t e0 = 0, not_e1 = 0;
  uint64_t after = 0;  // the lanes after scan_pos, when the next scan starts here; else 0
  uint64_t ones = 0;   // those of age 1
  uint8_t slot0 = 0;   // age[0] while block 0 is held

  // Entry c (1 to 7935) is on a chain just read: age m10_age_used.
  void used(unsigned c) {
    age[c] = m10_age_used;
    const unsigned lane = c - base;
    if (lane < m10_block) {  // age - 1 = 3
      const uint64_t bit = uint64_t{1} << lane;
      e0 |= bit;
      not_e1 &= ~bit;
      ones &= ~bit;
    }
  }

  // m10_recycle, and the entry it picks gets age m10_age_new.
  unsigned recycle(M10Model& m) { return ones != 0 ? stop(m) : recycle_across(m); }

  // Writes the block held back into the table.
  void flush();

 private:
  // The scan when it ends in this block: the lanes after scan_pos up to
  // the lowest of `ones` are lowered, that one is redefined with age
  // m10_age_new, and it is the entry returned.
  unsigned stop(M10Model& m) {
    const uint64_t first = ones & (0 - ones);
    lower((first - 1) & after);
    e0 |= first;  // from 0 to age 2
    ones ^= first;
    after = ~((first << 1) - 1);
    m.scan_pos = base + static_cast<unsigned>(__builtin_ctzll(first));
    return m.scan_pos;
  }

  // Lowers the ages of the lanes in `lanes` by one (every one at least 2).
  void lower(uint64_t lanes) {
    const uint64_t borrow = lanes & ~e0;
    e0 ^= lanes;
    not_e1 ^= borrow;
  }

  // The scan when it does not end in the block held.
  unsigned recycle_across(M10Model& m);
};

}  // namespace sfx

#endif  // SFX_CODECS_M10_SCAN_H_
