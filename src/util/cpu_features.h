// What this CPU offers beyond the baseline of the build's target, read once
// per process into one value; every code variant that needs more than the
// portable code is chosen from it (util/variant_set.h). Builds for other
// targets (a 16-bit x86 build among them, which must not run CPUID) have no
// features at all and keep only the portable variants.
#ifndef SFX_UTIL_CPU_FEATURES_H_
#define SFX_UTIL_CPU_FEATURES_H_

#include <cstdint>

// The targets with variants of their own. 32-bit x86 has none: CPUID is not
// there on every CPU it covers.
#if defined(__GNUC__) && defined(__x86_64__)
#define SFX_CPU_X86_64 1
#elif defined(__GNUC__) && defined(__aarch64__) && defined(__ARM_NEON) && \
    (defined(__linux__) || defined(__ARM_FEATURE_AES) || defined(__ARM_FEATURE_CRYPTO))
#define SFX_CPU_ARM64 1
#endif

namespace sfx {

// A set of the features below, one bit each.
using CpuFeatures = uint32_t;

// x86-64. The AVX ones are set only when the OS saves the 256-bit registers.
inline constexpr CpuFeatures cpu_x86_pclmulqdq = 1u << 0;
inline constexpr CpuFeatures cpu_x86_ssse3 = 1u << 1;
inline constexpr CpuFeatures cpu_x86_sse4_1 = 1u << 2;
inline constexpr CpuFeatures cpu_x86_avx = 1u << 3;
inline constexpr CpuFeatures cpu_x86_avx2 = 1u << 4;
inline constexpr CpuFeatures cpu_x86_vpclmulqdq = 1u << 5;
// aarch64: the 64-bit carry-less multiply (PMULL) of the crypto extension.
inline constexpr CpuFeatures cpu_arm_pmull = 1u << 16;

#if defined(SFX_CPU_X86_64) || defined(SFX_CPU_ARM64)
// The features of this CPU: read on the first call, the same value after.
CpuFeatures cpu_features();
#else
constexpr CpuFeatures cpu_features() { return 0; }
#endif

}  // namespace sfx

#endif  // SFX_UTIL_CPU_FEATURES_H_
