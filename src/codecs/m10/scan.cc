// Method 10's recycling scan across blocks, the two plane codecs, and the
// variant set that every decoder call takes its codec from.
#include "codecs/m10/scan.h"

#include "codecs/m10/scan_variants.h"
#include "util/coding.h"

#ifdef SFX_CPU_X86_64
#include <immintrin.h>
#define SFX_M10_AVX2_TARGET __attribute__((target("avx2")))
#endif

namespace sfx {

[[gnu::cold]] unsigned m10_first_lowest(const M10Model& m, const uint8_t* age) {
  unsigned p = m.scan_pos;
  unsigned entry = p;
  unsigned lowest = 256;
  do {
    p = p == m10_max_entry ? 1 : p + 1;
    if (age[p] < lowest) {
      entry = p;
      lowest = age[p];
    }
  } while (p != m.scan_pos);
  return entry;
}

// GCC pairs e0 and not_e1 into 16-byte loads and stores here; such a load
// after the 8-byte stores of the decoder's loop waits for them to reach the
// cache, on every move to another block.
#if defined(__GNUC__) && !defined(__clang__)
#define SFX_M10_UNPAIRED __attribute__((optimize("no-tree-slp-vectorize")))
#else
#define SFX_M10_UNPAIRED
#endif

SFX_M10_UNPAIRED unsigned M10Window::recycle_across(M10Model& m) {
  // The pass runs in two legs: the first up to entry 7935, the second from
  // entry 1 to scan_pos.
  unsigned q = m.scan_pos + 1;
  unsigned entry = 0;
  for (int leg = 0; leg < 2 && entry == 0; ++leg, q = 1) {
    const unsigned to = leg == 0 ? m10_max_entry : m.scan_pos;
    while (q <= to) {
      const unsigned block = q & ~(m10_block - 1);
      if (block != base) {
        flush();
        if (block == 0) slot0 = age[0];
        const M10Planes p = codec->load(age + block);
        e0 = p.e0;
        not_e1 = p.not_e1;
        base = block;
      }
      const unsigned hi = to - block < m10_block - 1 ? to - block : m10_block - 1;
      const uint64_t range = (~uint64_t{0} << (q - block)) & (~uint64_t{0} >> (m10_block - 1 - hi));
      if (const uint64_t found = not_e1 & ~e0 & range) {
        after = range;
        ones = found;
        entry = stop(m);
        break;
      }
      lower(range);
      q = block + hi + 1;
    }
  }
  if (entry == 0) {
    // No entry had age 1: the whole pass lowered every age by one.
    flush();
    entry = m10_first_lowest(m, age);
    age[entry] = m10_age_new;
    return entry;
  }
  // The next scan starts after scan_pos, in this block unless it was its last lane.
  const unsigned lo = m.scan_pos + 1 - base;
  after = lo < m10_block ? ~uint64_t{0} << lo : 0;
  ones = not_e1 & ~e0 & after;
  return entry;
}

void M10Window::flush() {
  if (base == none) return;
  codec->store({e0, not_e1}, age + base);
  if (base == 0) age[0] = slot0;
  base = none;
  after = ones = 0;
}

namespace m10_scan_variants {
namespace {

constexpr uint64_t every_byte = 0x0101010101010101u;

// Bit i of every byte of x, gathered into 8 bits: the product puts bit i
// of byte j at bit 56 + j, and nothing else reaches the top byte.
uint64_t gather_bits(uint64_t x, unsigned i) {
  return (((x >> i) & every_byte) * 0x0102040810204080u) >> 56;
}

// The 8 bits of b spread to bytes: byte j is bit j of b.
uint64_t spread_bits(uint64_t b) {
  const uint64_t x = (b * every_byte) & 0x8040201008040201u;        // byte j: bit j alone
  return (((x + every_byte * 0x7F) | x) & (every_byte << 7)) >> 7;  // nonzero bytes to 1
}

}  // namespace

// Planes of age - 1 from ages 1 to 4: bit 0 is the inverse of the age's
// bit 0, and bit 1 is clear where the age's bits 0 and 1 differ.
M10Planes load_scalar(const uint8_t* ages) {
  uint64_t a0 = 0, a1 = 0;
  for (unsigned j = 0; j < 8; ++j) {
    const uint64_t x = load_le64(ages + 8 * j);
    a0 |= gather_bits(x, 0) << (8 * j);
    a1 |= gather_bits(x, 1) << (8 * j);
  }
  return {~a0, a0 ^ a1};
}

void store_scalar(M10Planes p, uint8_t* ages) {
  for (unsigned j = 0; j < 8; ++j) {
    const unsigned shift = 8 * j;
    const uint64_t less_one =
        spread_bits((p.e0 >> shift) & 0xFF) | spread_bits((~p.not_e1 >> shift) & 0xFF) << 1;
    store_le64(ages + shift, less_one + every_byte);
  }
}

#ifdef SFX_CPU_X86_64
namespace {

// The top bits of the bytes of the two halves of a block.
SFX_M10_AVX2_TARGET uint64_t top_bits(__m256i low, __m256i high) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(low)) |
         static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(high))) << 32;
}

// 32 bits to 32 bytes of 0 or 1: byte j takes the byte of m that holds bit
// j, keeps that bit alone, and becomes 1 if it is set.
SFX_M10_AVX2_TARGET __m256i bit_bytes(uint64_t m) {
  const __m256i byte_of_bit = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2,
                                               2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
  const __m256i bit_in_byte = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201u));
  const __m256i every = _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(m)));
  const __m256i x = _mm256_and_si256(_mm256_shuffle_epi8(every, byte_of_bit), bit_in_byte);
  return _mm256_min_epu8(x, _mm256_set1_epi8(1));
}

}  // namespace

// Shifting each 16-bit lane left by 7 - i brings bit i of both its bytes
// to their top bits.
SFX_M10_AVX2_TARGET M10Planes load_avx2(const uint8_t* ages) {
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ages));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ages + 32));
  const uint64_t a0 = top_bits(_mm256_slli_epi16(low, 7), _mm256_slli_epi16(high, 7));
  const uint64_t a1 = top_bits(_mm256_slli_epi16(low, 6), _mm256_slli_epi16(high, 6));
  return {~a0, a0 ^ a1};
}

SFX_M10_AVX2_TARGET void store_avx2(M10Planes p, uint8_t* ages) {
  for (unsigned half = 0; half < 2; ++half) {
    const unsigned shift = 32 * half;
    const __m256i e1 = bit_bytes(~p.not_e1 >> shift);
    const __m256i x = _mm256_add_epi8(
        _mm256_or_si256(bit_bytes(p.e0 >> shift), _mm256_add_epi8(e1, e1)), _mm256_set1_epi8(1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(ages + 32 * half), x);
  }
}
#endif

constinit VariantSet<all> set;

}  // namespace m10_scan_variants

const M10PlaneCodec& m10_active_codec() { return m10_scan_variants::set.active(); }

}  // namespace sfx
