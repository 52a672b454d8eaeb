// Method 3 encoder: codes runs of equal bytes as c 0x90 n and the byte 0x90
// as 0x90 0x00, so that the 0x90 rule of the decoders expands it again.
// Also the first stage of methods 8 and 10.
#include "codecs/rle/encoder.h"

#include "format/run_expander.h"

namespace sfx {

std::vector<uint8_t> rle_encode(std::span<const uint8_t> data, size_t min_repeat) {
  std::vector<uint8_t> out;
  out.reserve(data.size() + data.size() / 16 + 16);
  const size_t n = data.size();
  size_t i = 0;
  while (i < n) {
    const uint8_t c = data[i];
    size_t run = 1;
    while (i + run < n && data[i + run] == c) ++run;
    i += run;
    if (c == run_escape_byte) {
      // 0x90 is never the last literal, so a run of it cannot be repeated.
      for (size_t k = 0; k < run; ++k) {
        out.push_back(run_escape_byte);
        out.push_back(0x00);
      }
      continue;
    }
    // The literal first, even after an escaped 0x90: 0x90 n repeats the
    // last literal, which 0x90 0x00 leaves at the byte before it.
    out.push_back(c);
    size_t rest = run - 1;
    while (rest >= min_repeat) {
      const size_t k = rest < run_max_repeat ? rest : run_max_repeat;
      out.push_back(run_escape_byte);
      out.push_back(static_cast<uint8_t>(k + 1));
      rest -= k;
    }
    out.insert(out.end(), rest, c);  // fewer than min_repeat copies: literals
  }
  return out;
}

}  // namespace sfx
