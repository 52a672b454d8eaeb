// The CPU's features as read once, against the compiler's own reading of
// the same CPU.
#include "util/cpu_features.h"

#include <gtest/gtest.h>

namespace sfx {
namespace {

TEST(CpuFeatures, ReadOnceAsTheCompilerReadsThem) {
  const CpuFeatures f = cpu_features();
  EXPECT_EQ(cpu_features(), f);
#ifdef SFX_CPU_X86_64
  __builtin_cpu_init();
  struct Case {
    const char* name;
    CpuFeatures bit;
    bool compiler;
  };
  const Case cases[] = {
      {"pclmulqdq", cpu_x86_pclmulqdq, __builtin_cpu_supports("pclmul") != 0},
      {"ssse3", cpu_x86_ssse3, __builtin_cpu_supports("ssse3") != 0},
      {"sse4.1", cpu_x86_sse4_1, __builtin_cpu_supports("sse4.1") != 0},
      {"avx", cpu_x86_avx, __builtin_cpu_supports("avx") != 0},
      {"avx2", cpu_x86_avx2, __builtin_cpu_supports("avx2") != 0},
      {"vpclmulqdq", cpu_x86_vpclmulqdq, __builtin_cpu_supports("vpclmulqdq") != 0},
  };
  CpuFeatures all = 0;
  for (const Case& c : cases) {
    EXPECT_EQ((f & c.bit) != 0, c.compiler) << c.name;
    all |= c.bit;
  }
  EXPECT_EQ(f & ~all, 0u);
#elif !defined(SFX_CPU_ARM64)
  EXPECT_EQ(f, 0u);  // no variants of its own: the portable code alone
#endif
}

}  // namespace
}  // namespace sfx
