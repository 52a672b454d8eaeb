// The reference method 3 decoder (see rle_decoder_ref.h): bytes go from the
// input through the run-length rule to the output; a run that does not fit
// is finished on the next call.
#include "reference/rle_decoder_ref.h"

#include <cstring>

namespace sfx::ref {

void rle_init(RunExpander& rle) { run_reset(rle); }

uint8_t rle_decode(RunExpander& rle, const uint8_t* input, uint16_t& in_count, uint8_t* output,
                   uint16_t& out_count, uint8_t final) {
  uint16_t available = in_count;
  uint16_t free = out_count;
  uint8_t* out = output;
  run_drain(rle, out, free);
  while (free > 0 && available > 0) {
    if (!rle.rle_escape) {
      // Literals up to the next escape byte, as many as fit.
      const uint16_t limit = available < free ? available : free;
      const void* escape = std::memchr(input, run_escape_byte, limit);
      const uint16_t n =
          escape ? static_cast<uint16_t>(static_cast<const uint8_t*>(escape) - input) : limit;
      if (n > 0) {
        std::memcpy(out, input, n);
        rle.rle_last = input[n - 1];
        out += n;
        input += n;
        free = static_cast<uint16_t>(free - n);
        available = static_cast<uint16_t>(available - n);
        continue;
      }
    }
    run_put(rle, *input++, out, free);
    --available;
  }
  in_count = static_cast<uint16_t>(in_count - available);
  out_count = static_cast<uint16_t>(out - output);
  // A trailing lone 0x90 (rle_escape still 1) writes nothing.
  return (available == 0 && final && rle.rle_pending == 0) ? 1 : 0;
}

}  // namespace sfx::ref
