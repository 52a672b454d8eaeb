// The CRC-16 variants behind crc16_update, fastest first, each with the CPU
// features it needs, and the set that chooses among them. Each variant
// takes any length and is callable directly (the tests and the bench use
// them so); the folding variants hand input too short for them to the table.
#ifndef SFX_FORMAT_CRC16_VARIANTS_H_
#define SFX_FORMAT_CRC16_VARIANTS_H_

#include <cstddef>
#include <cstdint>

#include "util/cpu_features.h"
#include "util/variant_set.h"

namespace sfx::crc16_variants {

using Impl = uint16_t (*)(uint16_t crc, const uint8_t* data, size_t n);

// Slicing by 8 tables; runs everywhere.
uint16_t table(uint16_t crc, const uint8_t* data, size_t n);
#ifdef SFX_CPU_X86_64
// Carry-less multiplication folding, 4 lanes of 128 bits.
uint16_t clmul(uint16_t crc, const uint8_t* data, size_t n);
// The same on 256-bit registers (AVX2 and VPCLMULQDQ).
uint16_t vclmul(uint16_t crc, const uint8_t* data, size_t n);
inline constexpr CpuFeatures clmul_needs = cpu_x86_pclmulqdq | cpu_x86_ssse3 | cpu_x86_sse4_1;
inline constexpr CpuFeatures vclmul_needs =
    clmul_needs | cpu_x86_avx | cpu_x86_avx2 | cpu_x86_vpclmulqdq;
#endif
#ifdef SFX_CPU_ARM64
// Carry-less multiplication folding with PMULL.
uint16_t pmull(uint16_t crc, const uint8_t* data, size_t n);
#endif

inline constexpr Variant<Impl> all[] = {
#ifdef SFX_CPU_X86_64
    {"vclmul", vclmul_needs, vclmul},
    {"clmul", clmul_needs, clmul},
#endif
#ifdef SFX_CPU_ARM64
    {"pmull", cpu_arm_pmull, pmull},
#endif
    {"table", 0, table},
};

// The one every CRC-16 call of 32 bytes or more goes through.
extern VariantSet<all> set;

}  // namespace sfx::crc16_variants

#endif  // SFX_FORMAT_CRC16_VARIANTS_H_
