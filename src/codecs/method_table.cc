// The uniform calls of the method table, each handing its decoder the part
// of the context it keeps its state in. A build for a host with no memory
// beside the work area (SFX_WORK_AREA_ONLY, the DOS program) binds methods 8,
// 9 and 11 to their work-area decoders, and holds no fast-path code.
#include "codecs/method_table.h"

#include "codecs/m10/decoder.h"
#include "codecs/rle/decoder.h"
#ifdef SFX_WORK_AREA_ONLY
#include "codecs/lzw/work_area_decoder.h"
#include "codecs/m11/work_area_decoder.h"
#else
#include "codecs/lzw/decoder.h"
#include "codecs/m11/decoder.h"
#endif

namespace sfx::method_calls {

void init_rle(const DecoderContext& c, uint8_t /*setup_byte*/) { rle_init(*c.rle); }
// Method 8: codes up to the width of its set-up byte, then the run-length
// stage. Method 9: codes up to the widest, no run-length stage.
#ifdef SFX_WORK_AREA_ONLY
void init_lzw_rle(const DecoderContext& c, uint8_t setup_byte) {
  lzw_work_area_init(c.work_area, setup_byte, 1);
}
void init_lzw(const DecoderContext& c, uint8_t /*setup_byte*/) {
  lzw_work_area_init(c.work_area, lzw_widest, 0);
}
void init_m11(const DecoderContext& c, uint8_t /*setup_byte*/) { m11_work_area_init(c.work_area); }
#else
void init_lzw_rle(const DecoderContext& c, uint8_t setup_byte) {
  lzw_init(c.work_area, c.fast_area, setup_byte, 1);
}
void init_lzw(const DecoderContext& c, uint8_t /*setup_byte*/) {
  lzw_init(c.work_area, c.fast_area, lzw_widest, 0);
}
void init_m11(const DecoderContext& c, uint8_t /*setup_byte*/) {
  m11_init(c.work_area, c.fast_area);
}
#endif
void init_m10(const DecoderContext& c, uint8_t /*setup_byte*/) { m10_init(c.work_area); }

uint8_t decode_rle(const DecoderContext& c, const uint8_t* input, uint16_t& in_count,
                   uint8_t* output, uint16_t& out_count, uint8_t final) {
  return rle_decode(*c.rle, input, in_count, output, out_count, final);
}
uint8_t decode_lzw(const DecoderContext& c, const uint8_t* input, uint16_t& in_count,
                   uint8_t* output, uint16_t& out_count, uint8_t final) {
#ifdef SFX_WORK_AREA_ONLY
  return lzw_work_area_decode(input, in_count, output, out_count, c.work_area, final);
#else
  return lzw_decode(input, in_count, output, out_count, c.work_area, final);
#endif
}
uint8_t decode_m10(const DecoderContext& c, const uint8_t* input, uint16_t& in_count,
                   uint8_t* output, uint16_t& out_count, uint8_t final) {
  return m10_decode(input, in_count, output, out_count, c.work_area, final);
}
uint8_t decode_m11(const DecoderContext& c, const uint8_t* input, uint16_t& in_count,
                   uint8_t* output, uint16_t& out_count, uint8_t final) {
#ifdef SFX_WORK_AREA_ONLY
  return m11_work_area_decode(input, in_count, output, out_count, c.work_area, final);
#else
  return m11_decode(input, in_count, output, out_count, c.work_area, final);
#endif
}

}  // namespace sfx::method_calls
