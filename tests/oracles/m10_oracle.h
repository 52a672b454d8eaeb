// The method 10 oracle: symbols read in flagged or plain mode, each expanded
// through the entries' prefix chains, the model stepped after each, the
// decoded bytes through the run-length rule.
#ifndef SFX_TESTS_ORACLES_M10_ORACLE_H_
#define SFX_TESTS_ORACLES_M10_ORACLE_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "oracles/oracle.h"

namespace sfx::oracle {

// The output stops once it holds `limit` bytes.
Output m10(std::span<const uint8_t> data, size_t limit);

}  // namespace sfx::oracle

#endif  // SFX_TESTS_ORACLES_M10_ORACLE_H_
