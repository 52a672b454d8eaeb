// The uniform calls of the method table, each handing its decoder the part
// of the context it keeps its state in.
#include "codecs/method_table.h"

#include "codecs/lzw/decoder.h"
#include "codecs/m10/decoder.h"
#include "codecs/m11/decoder.h"
#include "codecs/rle/decoder.h"

namespace sfx::method_calls {

void init_rle(const DecoderContext& c, uint8_t /*setup_byte*/) { rle_init(*c.rle); }
// Method 8: codes up to the width of its set-up byte, then the run-length stage.
void init_lzw_rle(const DecoderContext& c, uint8_t setup_byte) {
  lzw_init(c.work_area, c.fast_area, setup_byte, 1);
}
// Method 9: codes up to the widest, no run-length stage.
void init_lzw(const DecoderContext& c, uint8_t /*setup_byte*/) {
  lzw_init(c.work_area, c.fast_area, lzw_widest, 0);
}
void init_m10(const DecoderContext& c, uint8_t /*setup_byte*/) { m10_init(c.work_area); }
void init_m11(const DecoderContext& c, uint8_t /*setup_byte*/) {
  m11_init(c.work_area, c.fast_area);
}

uint8_t decode_rle(const DecoderContext& c, const uint8_t* input, uint16_t& in_count,
                   uint8_t* output, uint16_t& out_count, uint8_t final) {
  return rle_decode(*c.rle, input, in_count, output, out_count, final);
}
uint8_t decode_lzw(const DecoderContext& c, const uint8_t* input, uint16_t& in_count,
                   uint8_t* output, uint16_t& out_count, uint8_t final) {
  return lzw_decode(input, in_count, output, out_count, c.work_area, final);
}
uint8_t decode_m10(const DecoderContext& c, const uint8_t* input, uint16_t& in_count,
                   uint8_t* output, uint16_t& out_count, uint8_t final) {
  return m10_decode(input, in_count, output, out_count, c.work_area, final);
}
uint8_t decode_m11(const DecoderContext& c, const uint8_t* input, uint16_t& in_count,
                   uint8_t* output, uint16_t& out_count, uint8_t final) {
  return m11_decode(input, in_count, output, out_count, c.work_area, final);
}

}  // namespace sfx::method_calls
