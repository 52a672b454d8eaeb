// Constants of the CRC-16 folding variants, derived at compile time by
// polynomial arithmetic over GF(2).
//
// The generator is P = x^16 + x^15 + x^2 + 1. A 16-byte block loaded little
// endian holds the message reflected: bit 0 of the register is the first
// message bit, the highest power. Bit s of a 128-bit block stands for x^(127-s),
// bit p of its low half L for x^(63-p) and of its high half H likewise, so the
// block is L·x^64 + H.
//
// A carry-less product of two reflected values is reflected with their
// exponents added: if bit p of a stands for x^(ea-p) and bit q of b for
// x^(eb-q), bit t of the product stands for x^(ea+eb-t). Each fold constant K
// below is stored with eb = 16 (x^i at bit 16-i, 17 bits), so the product of
// a half with K stands for x^48·(half·K) read as a 128-bit block.
#ifndef SFX_FORMAT_CRC16_FOLD_H_
#define SFX_FORMAT_CRC16_FOLD_H_

#include <cstdint>

namespace sfx::crc16_fold {

// P with bit i the coefficient of x^i.
inline constexpr uint32_t generator = 0x18005;

// x^k mod P, bit i the coefficient of x^i.
constexpr uint32_t x_pow_mod(unsigned k) {
  uint32_t r = 1;
  for (unsigned i = 0; i < k; ++i) {
    r <<= 1;
    if (r & 0x10000) r ^= generator;
  }
  return r;
}

// Bits 0..width-1 of v in reverse order.
constexpr uint64_t reflect(uint64_t v, unsigned width) {
  uint64_t r = 0;
  for (unsigned i = 0; i < width; ++i) r |= ((v >> i) & 1) << (width - 1 - i);
  return r;
}

// x^k mod P as a fold constant (eb = 16).
constexpr uint64_t fold_constant(unsigned k) { return reflect(x_pow_mod(k), 17); }

// Multipliers that carry a block `bits` further down the message: the block
// L·x^64 + H stands `bits` bits before the one it is added to, so it counts
// there as L·x^(64+bits) + H·x^bits. The products with the constants below
// stand for x^48·L·x^(bits+16) and x^48·H·x^(bits-48), the same mod P.
struct FoldPair {
  uint64_t low;   // for the low half L: x^(bits+16) mod P
  uint64_t high;  // for the high half H: x^(bits-48) mod P
};
constexpr FoldPair fold_by(unsigned bits) {
  return {fold_constant(bits + 16), fold_constant(bits - 48)};
}

// The last block B = L·x^64 + H gives the CRC (B·x^16) mod P. Folding L with
// fold_by(128).high (x^80 mod P) turns B·x^16 into an 80-bit R with the same
// remainder: R = R1·x^16 + R0, R1 = the product's low half XOR H, R0 in bits
// 64..79 of the product. Barrett reduction then gives the quotient
// q = floor(R1·mu / x^64) with mu = floor(x^80 / P) = x^64 + mu', that is
// q = R1 XOR floor(R1·mu' / x^64), and the CRC is R0 XOR (q·(P - x^16) mod x^16).

// mu' = floor(x^80 / P) - x^64 by long division, bit i the coefficient of x^i.
constexpr uint64_t barrett_quotient_low() {
  uint64_t q = 0;
  uint32_t r = 0;
  for (int pos = 80; pos >= 0; --pos) {
    r = (r << 1) | (pos == 80 ? 1u : 0u);
    if (r & 0x10000) {
      r ^= generator;
      if (pos < 64) q |= uint64_t{1} << pos;  // x^64 is left out
    }
  }
  return q;
}

// mu' reflected into 64 bits (eb = 63): the product with R1 (ea = 63) holds
// floor(R1·mu' / x^64) in bits 0..62, one place short of a reflected 64-bit
// value, hence a left shift by one where it is used.
inline constexpr uint64_t barrett_mu = reflect(barrett_quotient_low(), 64);
// P - x^16 as a fold constant: the product with q holds q·(P - x^16) mod x^16
// in bits 64..79, where R0 is.
inline constexpr uint64_t barrett_poly = reflect(generator & 0xFFFF, 17);

// Byte-shuffle masks for the last partial block, the same on every
// architecture: the indexes 0..15 between runs of 0x80, which a table
// shuffle (pshufb, tbl) turns into zero bytes and pblendvb reads as "take the
// second operand". Loading 16 bytes at shift_masks + n, or + 16 + n, shifts a
// block by n bytes one way or the other.
alignas(16) inline constexpr uint8_t shift_masks[48] = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

// Carry-less product of a 65-bit a (a_top is bit 64) and a 17-bit b; checks
// the quotient at compile time: floor(x^80 / P)·P + (x^80 mod P) = x^80.
struct U128 {
  uint64_t lo, hi;
};
constexpr U128 clmul_check(uint64_t a, bool a_top, uint32_t b) {
  U128 r{0, 0};
  for (unsigned i = 0; i < 17; ++i) {
    if (!((b >> i) & 1)) continue;
    r.lo ^= i == 0 ? a : a << i;
    r.hi ^= (i == 0 ? 0 : a >> (64 - i)) ^ (a_top ? uint64_t{1} << i : 0);
  }
  return r;
}
static_assert(x_pow_mod(16) == 0x8005);
static_assert(clmul_check(barrett_quotient_low(), true, generator).lo == x_pow_mod(80) &&
              clmul_check(barrett_quotient_low(), true, generator).hi == uint64_t{1} << 16);

}  // namespace sfx::crc16_fold

#endif  // SFX_FORMAT_CRC16_FOLD_H_
