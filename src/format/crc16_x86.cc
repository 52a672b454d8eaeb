// CRC-16 by carry-less multiplication on x86: the message is folded 16 bytes
// at a time (a block times x^k mod P lands on the block k bits later), in four
// independent lanes so that the multiplier's latency is hidden, and the last
// block is reduced to 16 bits by Barrett reduction. crc16_fold.h derives the
// constants. Each function carries its own target attribute, so the rest of
// the program stays baseline x86-64 and runs on any CPU.
#include "format/crc16_variants.h"

#ifdef SFX_CPU_X86_64

#include <immintrin.h>

#include "format/crc16_fold.h"

#define SFX_CLMUL_TARGET __attribute__((target("pclmul,ssse3,sse4.1")))
#define SFX_VCLMUL_TARGET __attribute__((target("pclmul,ssse3,sse4.1,avx,avx2,vpclmulqdq")))

namespace sfx::crc16_variants {
namespace {

using crc16_fold::fold_by;
using crc16_fold::FoldPair;
using crc16_fold::shift_masks;

SFX_CLMUL_TARGET inline __m128i load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

SFX_CLMUL_TARGET inline __m128i pair128(FoldPair k) {
  return _mm_set_epi64x(static_cast<long long>(k.high), static_cast<long long>(k.low));
}

// x carried k.bits further: L·k.low XOR H·k.high.
SFX_CLMUL_TARGET inline __m128i fold16(__m128i x, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

// Folds the whole blocks of [p, p + n) and then the partial one into x, the
// block that ends where p starts, and reduces the result to the CRC.
// [p + n - 16, p + n) must be readable: x came from those bytes or earlier.
SFX_CLMUL_TARGET __attribute__((always_inline)) inline uint16_t finish(__m128i x, const uint8_t* p,
                                                                       size_t n) {
  const __m128i k128 = pair128(fold_by(128));
  for (; n >= 16; n -= 16, p += 16) x = _mm_xor_si128(fold16(x, k128), load16(p));
  if (n > 0) {
    // The message ends with x and n more bytes. The first n bytes of x go to
    // the end of a block of their own, folded by 128 bits; the rest of x and
    // the n bytes form the last block.
    const __m128i to_end = load16(shift_masks + n);
    const __m128i to_start = load16(shift_masks + 16 + n);
    const __m128i head = _mm_shuffle_epi8(x, to_end);
    const __m128i last =
        _mm_blendv_epi8(_mm_shuffle_epi8(x, to_start), load16(p + n - 16), to_start);
    x = _mm_xor_si128(fold16(head, k128), last);
  }
  // R1 in the low half, R0 in bits 64..79 (see crc16_fold.h).
  const __m128i r = _mm_xor_si128(_mm_clmulepi64_si128(x, k128, 0x10), _mm_srli_si128(x, 8));
  const __m128i barrett = _mm_set_epi64x(static_cast<long long>(crc16_fold::barrett_poly),
                                         static_cast<long long>(crc16_fold::barrett_mu));
  const __m128i t = _mm_clmulepi64_si128(r, barrett, 0x00);
  const __m128i q = _mm_xor_si128(r, _mm_slli_epi64(t, 1));
  const __m128i u = _mm_clmulepi64_si128(q, barrett, 0x10);
  return static_cast<uint16_t>(_mm_extract_epi16(_mm_xor_si128(r, u), 4));
}

SFX_VCLMUL_TARGET inline __m256i load32(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

SFX_VCLMUL_TARGET inline __m256i pair256(FoldPair k) {
  return _mm256_set_epi64x(static_cast<long long>(k.high), static_cast<long long>(k.low),
                           static_cast<long long>(k.high), static_cast<long long>(k.low));
}

// Each 128-bit half of y carried k.bits further.
SFX_VCLMUL_TARGET inline __m256i fold32(__m256i y, __m256i k) {
  return _mm256_xor_si256(_mm256_clmulepi64_epi128(y, k, 0x00),
                          _mm256_clmulepi64_epi128(y, k, 0x11));
}

}  // namespace

SFX_CLMUL_TARGET uint16_t clmul(uint16_t crc, const uint8_t* p, size_t n) {
  if (n < 16) return table(crc, p, n);
  // The initial register stands for the first 16 message bits.
  const __m128i init = _mm_cvtsi32_si128(crc);
  if (n < 64) return finish(_mm_xor_si128(load16(p), init), p + 16, n - 16);
  __m128i x0 = _mm_xor_si128(load16(p), init);
  __m128i x1 = load16(p + 16);
  __m128i x2 = load16(p + 32);
  __m128i x3 = load16(p + 48);
  p += 64;
  n -= 64;
  const __m128i k512 = pair128(fold_by(512));
  for (; n >= 64; n -= 64, p += 64) {
    x0 = _mm_xor_si128(fold16(x0, k512), load16(p));
    x1 = _mm_xor_si128(fold16(x1, k512), load16(p + 16));
    x2 = _mm_xor_si128(fold16(x2, k512), load16(p + 32));
    x3 = _mm_xor_si128(fold16(x3, k512), load16(p + 48));
  }
  const __m128i x = _mm_xor_si128(
      _mm_xor_si128(fold16(x0, pair128(fold_by(384))), fold16(x1, pair128(fold_by(256)))),
      _mm_xor_si128(fold16(x2, pair128(fold_by(128))), x3));
  return finish(x, p, n);
}

// Four 256-bit lanes take 128 bytes a step; shorter input goes the 128-bit
// way. The lanes and constants fit the 16 vector registers: a 256-bit spill
// would need a 32-byte aligned stack, which mingw-w64 GCC does not set up.
SFX_VCLMUL_TARGET uint16_t vclmul(uint16_t crc, const uint8_t* p, size_t n) {
  if (n < 256) return clmul(crc, p, n);
  __m256i y0 = _mm256_xor_si256(load32(p), _mm256_set_epi64x(0, 0, 0, crc));
  __m256i y1 = load32(p + 32);
  __m256i y2 = load32(p + 64);
  __m256i y3 = load32(p + 96);
  p += 128;
  n -= 128;
  const __m256i k1024 = pair256(fold_by(1024));
  for (; n >= 128; n -= 128, p += 128) {
    y0 = _mm256_xor_si256(fold32(y0, k1024), load32(p));
    y1 = _mm256_xor_si256(fold32(y1, k1024), load32(p + 32));
    y2 = _mm256_xor_si256(fold32(y2, k1024), load32(p + 64));
    y3 = _mm256_xor_si256(fold32(y3, k1024), load32(p + 96));
  }
  const __m256i y = _mm256_xor_si256(
      _mm256_xor_si256(fold32(y0, pair256(fold_by(768))), fold32(y1, pair256(fold_by(512)))),
      _mm256_xor_si256(fold32(y2, pair256(fold_by(256))), y3));
  const __m128i x = _mm_xor_si128(fold16(_mm256_castsi256_si128(y), pair128(fold_by(128))),
                                  _mm256_extracti128_si256(y, 1));
  return finish(x, p, n);
}

}  // namespace sfx::crc16_variants

#endif  // SFX_CPU_X86_64
