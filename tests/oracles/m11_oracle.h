// The method 11 oracle: the member's code table, then its codes walked
// through the table's tree, each match followed by its distance.
#ifndef SFX_TESTS_ORACLES_M11_ORACLE_H_
#define SFX_TESTS_ORACLES_M11_ORACLE_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "oracles/oracle.h"

namespace sfx::oracle {

// The output stops once it holds `limit` bytes.
Output m11(std::span<const uint8_t> data, size_t limit);

}  // namespace sfx::oracle

#endif  // SFX_TESTS_ORACLES_M11_ORACLE_H_
