// The 0x90 run-length rule as the oracles apply it, one byte at a time into
// a growing output: method 3 to its data, methods 8 and 10 to the bytes
// they decode.
#ifndef SFX_TESTS_ORACLES_RUN_RULE_H_
#define SFX_TESTS_ORACLES_RUN_RULE_H_

#include <cstdint>
#include <vector>

#include "format/run_expander.h"

namespace sfx::oracle {

struct RunRule {
  uint8_t last = 0;     // the last literal
  bool escape = false;  // a 0x90 waits for its count

  void put(uint8_t b, std::vector<uint8_t>& out) {
    if (escape) {
      escape = false;
      if (b == 0)
        out.push_back(run_escape_byte);  // 0x90 0x00: the escape byte itself
      else
        out.insert(out.end(), b - 1u, last);  // 0x90 n: n - 1 more of the last literal
    } else if (b == run_escape_byte) {
      escape = true;
    } else {
      out.push_back(b);
      last = b;
    }
  }
};

}  // namespace sfx::oracle

#endif  // SFX_TESTS_ORACLES_RUN_RULE_H_
