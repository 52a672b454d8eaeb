// The method 3 oracle: a member's data through the run-length rule.
#ifndef SFX_TESTS_ORACLES_RLE_ORACLE_H_
#define SFX_TESTS_ORACLES_RLE_ORACLE_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "oracles/oracle.h"

namespace sfx::oracle {

// last: the last literal of the method 3 members before this one (a member
// that opens with a run repeats it); on return, this member's. The output
// stops once it holds `limit` bytes.
Output rle(std::span<const uint8_t> data, uint8_t& last, size_t limit);

}  // namespace sfx::oracle

#endif  // SFX_TESTS_ORACLES_RLE_ORACLE_H_
