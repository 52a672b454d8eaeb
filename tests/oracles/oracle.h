// What the oracles return. An oracle is a whole-buffer decoder of one
// method, written from the format's rules with nothing from src/ but the
// format's facts (src/format/): no resume points, no fast paths. The
// differential tests and fuzz targets hold the decoders to them
// (tests/lockstep.h).
#ifndef SFX_TESTS_ORACLES_ORACLE_H_
#define SFX_TESTS_ORACLES_ORACLE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sfx::oracle {

enum class End : uint8_t {
  complete,     // the member ends here: its end code, the end of its data, or
                // data that cannot be decoded further
  limit,        // the output reached the limit asked for; the member goes on
  unspecified,  // what follows depends on memory the rules leave undefined;
                // the oracle that says so explains when
};

struct Output {
  std::vector<uint8_t> bytes;
  // Input bytes from the start up to the last one that holds a bit the
  // decoding read, or all of them when it ended for want of input: a
  // decoder that ends the member has consumed at least these.
  size_t used = 0;
  End end = End::complete;
};

}  // namespace sfx::oracle

#endif  // SFX_TESTS_ORACLES_ORACLE_H_
