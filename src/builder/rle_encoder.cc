// Method 3 encoder: codes runs of equal bytes as c 0x90 n and the byte 0x90
// as 0x90 0x00, so that the 0x90 rule of the decoders expands it again.
// Also the first stage of method 8.
#include "builder/rle_encoder.h"

#include <cstddef>

namespace sfx {
namespace {

constexpr uint8_t escape_byte = 0x90;
constexpr size_t max_repeat = 254;  // 0x90 0xFF writes 254 more copies

}  // namespace

std::vector<uint8_t> rle_encode(std::span<const uint8_t> data) {
  std::vector<uint8_t> out;
  out.reserve(data.size() + data.size() / 16 + 16);
  const size_t n = data.size();
  size_t i = 0;
  while (i < n) {
    const uint8_t c = data[i];
    size_t run = 1;
    while (i + run < n && data[i + run] == c) ++run;
    i += run;
    if (c == escape_byte) {
      // 0x90 is never the last literal, so a run of it cannot be repeated.
      for (size_t k = 0; k < run; ++k) {
        out.push_back(escape_byte);
        out.push_back(0x00);
      }
      continue;
    }
    // The literal first, even after an escaped 0x90: 0x90 n repeats the
    // last literal, which 0x90 0x00 leaves at the byte before it.
    out.push_back(c);
    size_t rest = run - 1;
    while (rest >= 2) {  // runs of 3 and more
      const size_t k = rest < max_repeat ? rest : max_repeat;
      out.push_back(escape_byte);
      out.push_back(static_cast<uint8_t>(k + 1));
      rest -= k;
    }
    if (rest == 1) out.push_back(c);  // a pair stays two literals
  }
  return out;
}

}  // namespace sfx
