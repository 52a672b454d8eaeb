// The methods 8 and 9 oracle: the LZW code stream decoded group by group
// through a table of prefix codes and suffix bytes, method 8's decoded
// bytes then through the run-length rule.
#ifndef SFX_TESTS_ORACLES_LZW_ORACLE_H_
#define SFX_TESTS_ORACLES_LZW_ORACLE_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "oracles/oracle.h"

namespace sfx::oracle {

// data: the code stream (for method 8, what follows the width byte).
// width_max: method 8's width byte (above 13 read as 13), 13 for method 9;
// run_stage: method 8. The output stops once it holds `limit` bytes.
//
// The table entries from 256 up are never cleared, so a string whose prefix
// chain reaches an entry not defined since the last clear (only damaged
// data has one) reads whatever an earlier member left there: the output
// ends before that string with End::unspecified.
Output lzw(std::span<const uint8_t> data, unsigned width_max, bool run_stage, size_t limit);

}  // namespace sfx::oracle

#endif  // SFX_TESTS_ORACLES_LZW_ORACLE_H_
