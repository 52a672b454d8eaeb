// Reads the CPU's features once: on x86-64 from CPUID (and XGETBV for the
// registers the OS saves), on aarch64 from the kernel's hardware
// capabilities or, where the build's target has them, from the compiler.
#include "util/cpu_features.h"

#if defined(SFX_CPU_X86_64) || defined(SFX_CPU_ARM64)

#include <atomic>

#ifdef SFX_CPU_X86_64
#include <cpuid.h>
#elif !defined(__ARM_FEATURE_AES) && !defined(__ARM_FEATURE_CRYPTO)
#include <sys/auxv.h>
#endif

namespace sfx {
namespace {

// Set in the cached value once it has been read.
constexpr CpuFeatures features_known = 1u << 31;

#ifdef SFX_CPU_X86_64
[[gnu::cold]] CpuFeatures read_features() {
  // CPUID leaf 1 ECX.
  constexpr unsigned pclmulqdq = 1u << 1, ssse3 = 1u << 9, sse4_1 = 1u << 19, osxsave = 1u << 27,
                     avx = 1u << 28;
  // CPUID leaf 7 EBX and ECX.
  constexpr unsigned avx2 = 1u << 5, vpclmulqdq = 1u << 10;
  // XCR0: the OS saves the SSE and AVX register state.
  constexpr unsigned xcr0_sse_avx = 0x6;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
  CpuFeatures f = 0;
  if (c & pclmulqdq) f |= cpu_x86_pclmulqdq;
  if (c & ssse3) f |= cpu_x86_ssse3;
  if (c & sse4_1) f |= cpu_x86_sse4_1;
  bool os_saves_ymm = false;
  if ((c & osxsave) != 0) {
    unsigned xcr0 = 0, xcr0_high = 0;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
    os_saves_ymm = (xcr0 & xcr0_sse_avx) == xcr0_sse_avx;
  }
  if (!os_saves_ymm) return f;
  if (c & avx) f |= cpu_x86_avx;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return f;
  if (b & avx2) f |= cpu_x86_avx2;
  if (c & vpclmulqdq) f |= cpu_x86_vpclmulqdq;
  return f;
}
#else
[[gnu::cold]] CpuFeatures read_features() {
#if defined(__ARM_FEATURE_AES) || defined(__ARM_FEATURE_CRYPTO)
  return cpu_arm_pmull;
#else
  constexpr unsigned long hwcap_pmull = 1ul << 4;
  return (getauxval(AT_HWCAP) & hwcap_pmull) != 0 ? cpu_arm_pmull : 0;
#endif
}
#endif

// Relaxed is enough: every thread that reads the CPU reads the same value.
constinit std::atomic<CpuFeatures> cached{0};

}  // namespace

CpuFeatures cpu_features() {
  CpuFeatures f = cached.load(std::memory_order_relaxed);
  if (f == 0) {
    f = read_features() | features_known;
    cached.store(f, std::memory_order_relaxed);
  }
  return f & ~features_known;
}

}  // namespace sfx

#endif
