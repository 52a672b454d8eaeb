// The method 3 oracle: every byte through the run-length rule. A 0x90 left
// waiting at the end writes nothing.
#include "oracles/rle_oracle.h"

#include "oracles/run_rule.h"

namespace sfx::oracle {

Output rle(std::span<const uint8_t> data, uint8_t& last, size_t limit) {
  Output r;
  RunRule rule{last, false};
  for (const uint8_t b : data) {
    if (r.bytes.size() >= limit) {
      r.end = End::limit;
      break;
    }
    rule.put(b, r.bytes);
    ++r.used;
  }
  last = rule.last;
  return r;
}

}  // namespace sfx::oracle
