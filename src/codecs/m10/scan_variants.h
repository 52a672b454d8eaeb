// The variants of method 10's plane codec (codecs/m10/scan.h), fastest
// first, each with the CPU features it needs, and the set that chooses
// among them. The tests and the fuzz targets force each one through it.
#ifndef SFX_CODECS_M10_SCAN_VARIANTS_H_
#define SFX_CODECS_M10_SCAN_VARIANTS_H_

#include <cstdint>

#include "codecs/m10/scan.h"
#include "util/cpu_features.h"
#include "util/variant_set.h"

namespace sfx::m10_scan_variants {

// 64-bit arithmetic; runs everywhere.
M10Planes load_scalar(const uint8_t* ages);
void store_scalar(M10Planes planes, uint8_t* ages);
#ifdef SFX_CPU_X86_64
M10Planes load_avx2(const uint8_t* ages);
void store_avx2(M10Planes planes, uint8_t* ages);
#endif

inline constexpr Variant<M10PlaneCodec> all[] = {
#ifdef SFX_CPU_X86_64
    {"avx2", cpu_x86_avx | cpu_x86_avx2, {load_avx2, store_avx2}},
#endif
    {"scalar", 0, {load_scalar, store_scalar}},
};

// The one each decoder call takes its codec from.
extern VariantSet<all> set;

}  // namespace sfx::m10_scan_variants

#endif  // SFX_CODECS_M10_SCAN_VARIANTS_H_
