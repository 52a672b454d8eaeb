// CRC-16 by carry-less multiplication on aarch64 (PMULL): the folding of the
// x86 variant, with the same constants (crc16_fold.h) and lanes. The function
// carries its own target attribute, so the rest of the program runs on CPUs
// without the crypto extension.
#include "format/crc16_variants.h"

#ifdef SFX_CPU_ARM64

#include <arm_neon.h>

#include "format/crc16_fold.h"

#ifdef __clang__
#define SFX_PMULL_TARGET __attribute__((target("aes")))
#else
#define SFX_PMULL_TARGET __attribute__((target("+crypto")))
#endif

namespace sfx::crc16_variants {
namespace {

using crc16_fold::fold_by;
using crc16_fold::FoldPair;
using crc16_fold::shift_masks;

SFX_PMULL_TARGET inline uint64x2_t load16(const uint8_t* p) {
  return vreinterpretq_u64_u8(vld1q_u8(p));
}

SFX_PMULL_TARGET inline uint64x2_t pair(FoldPair k) {
  return vcombine_u64(vcreate_u64(k.low), vcreate_u64(k.high));
}

// Low half of a times low half of b; high half times high half.
SFX_PMULL_TARGET inline uint64x2_t mul_low(uint64x2_t a, uint64x2_t b) {
  return vreinterpretq_u64_p128(vmull_p64(vgetq_lane_p64(vreinterpretq_p64_u64(a), 0),
                                          vgetq_lane_p64(vreinterpretq_p64_u64(b), 0)));
}
SFX_PMULL_TARGET inline uint64x2_t mul_high(uint64x2_t a, uint64x2_t b) {
  return vreinterpretq_u64_p128(vmull_high_p64(vreinterpretq_p64_u64(a), vreinterpretq_p64_u64(b)));
}

// x carried k.bits further: L·k.low XOR H·k.high.
SFX_PMULL_TARGET inline uint64x2_t fold16(uint64x2_t x, uint64x2_t k) {
  return veorq_u64(mul_low(x, k), mul_high(x, k));
}

// Folds the whole blocks of [p, p + n) and then the partial one into x, the
// block that ends where p starts, and reduces the result to the CRC.
// [p + n - 16, p + n) must be readable: x came from those bytes or earlier.
SFX_PMULL_TARGET uint16_t finish(uint64x2_t x, const uint8_t* p, size_t n) {
  const uint64x2_t k128 = pair(fold_by(128));
  for (; n >= 16; n -= 16, p += 16) x = veorq_u64(fold16(x, k128), load16(p));
  if (n > 0) {
    // The message ends with x and n more bytes. The first n bytes of x go to
    // the end of a block of their own, folded by 128 bits; the rest of x and
    // the n bytes form the last block.
    const uint8x16_t bytes = vreinterpretq_u8_u64(x);
    const uint8x16_t to_end = vld1q_u8(shift_masks + n);
    const uint8x16_t to_start = vld1q_u8(shift_masks + 16 + n);
    const uint8x16_t take_tail = vreinterpretq_u8_s8(vshrq_n_s8(vreinterpretq_s8_u8(to_start), 7));
    const uint8x16_t head = vqtbl1q_u8(bytes, to_end);
    const uint8x16_t last = vbslq_u8(take_tail, vld1q_u8(p + n - 16), vqtbl1q_u8(bytes, to_start));
    x = veorq_u64(fold16(vreinterpretq_u64_u8(head), k128), vreinterpretq_u64_u8(last));
  }
  // R1 in the low half, R0 in bits 64..79 (see crc16_fold.h).
  const uint64x2_t high_down = vcombine_u64(vget_high_u64(x), vcreate_u64(0));
  const uint64x2_t r = veorq_u64(mul_low(x, vdupq_n_u64(fold_by(128).high)), high_down);
  const uint64x2_t barrett =
      vcombine_u64(vcreate_u64(crc16_fold::barrett_mu), vcreate_u64(crc16_fold::barrett_poly));
  const uint64x2_t t = mul_low(r, barrett);
  const uint64x2_t q = veorq_u64(r, vshlq_n_u64(t, 1));
  const uint64x2_t u = mul_low(q, vdupq_n_u64(crc16_fold::barrett_poly));
  return vgetq_lane_u16(vreinterpretq_u16_u64(veorq_u64(r, u)), 4);
}

}  // namespace

SFX_PMULL_TARGET uint16_t pmull(uint16_t crc, const uint8_t* p, size_t n) {
  if (n < 16) return table(crc, p, n);
  // The initial register stands for the first 16 message bits.
  const uint64x2_t init = vcombine_u64(vcreate_u64(crc), vcreate_u64(0));
  if (n < 64) return finish(veorq_u64(load16(p), init), p + 16, n - 16);
  uint64x2_t x0 = veorq_u64(load16(p), init);
  uint64x2_t x1 = load16(p + 16);
  uint64x2_t x2 = load16(p + 32);
  uint64x2_t x3 = load16(p + 48);
  p += 64;
  n -= 64;
  const uint64x2_t k512 = pair(fold_by(512));
  for (; n >= 64; n -= 64, p += 64) {
    x0 = veorq_u64(fold16(x0, k512), load16(p));
    x1 = veorq_u64(fold16(x1, k512), load16(p + 16));
    x2 = veorq_u64(fold16(x2, k512), load16(p + 32));
    x3 = veorq_u64(fold16(x3, k512), load16(p + 48));
  }
  const uint64x2_t x =
      veorq_u64(veorq_u64(fold16(x0, pair(fold_by(384))), fold16(x1, pair(fold_by(256)))),
                veorq_u64(fold16(x2, pair(fold_by(128))), x3));
  return finish(x, p, n);
}

}  // namespace sfx::crc16_variants

#endif  // SFX_CPU_ARM64
