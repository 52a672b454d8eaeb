// A set of variants of one piece of code that give the same results (the
// CRC-16, method 10's recycling scan): each named, with the CPU features it
// needs, fastest first. The first use chooses the fastest one this CPU runs
// (util/cpu_features.h); tests and fuzz targets may force another by name.
// A build whose target has no variants of its own holds the portable one
// alone, and then no choice is made at all.
#ifndef SFX_UTIL_VARIANT_SET_H_
#define SFX_UTIL_VARIANT_SET_H_

#include <atomic>
#include <cstddef>
#include <cstring>
#include <span>

#include "util/cpu_features.h"

namespace sfx {

template <typename Impl>
struct Variant {
  const char* name;
  CpuFeatures needs;  // 0: runs everywhere
  Impl impl;

  constexpr bool runs_on(CpuFeatures have) const { return (have & needs) == needs; }
  bool runs_here() const { return needs == 0 || runs_on(cpu_features()); }
};

template <typename Impl, size_t N>
class VariantSet {
 public:
  // `variants`: fastest first; the last one needs nothing.
  constexpr explicit VariantSet(const Variant<Impl> (&variants)[N]) : variants_(variants) {}

  // The active variant's code; the first call chooses it when nothing
  // has been chosen or forced before.
  const Impl& active() {
    if constexpr (N == 1) {
      return variants_[0].impl;
    } else {
      const Variant<Impl>* v = active_.load(std::memory_order_relaxed);
      if (v == nullptr) [[unlikely]]
        v = &select();
      return v->impl;
    }
  }

  // The fastest variant whose needs `have` meets.
  constexpr const Variant<Impl>& fastest(CpuFeatures have) const {
    for (size_t i = 0; i + 1 < N; ++i)
      if (variants_[i].runs_on(have)) return variants_[i];
    return variants_[N - 1];
  }

  // Makes the fastest variant this CPU runs the active one.
  [[gnu::cold]] const Variant<Impl>& select() {
    const Variant<Impl>& v = fastest(N == 1 ? 0 : cpu_features());
    active_.store(&v, std::memory_order_relaxed);
    return v;
  }

  // Makes the variant named active; false, and nothing changes, for a name
  // that is none of this build's or a variant this CPU cannot run.
  [[gnu::cold]] bool force(const char* name) {
    for (const Variant<Impl>& v : variants_) {
      if (std::strcmp(v.name, name) != 0) continue;
      if (!v.runs_here()) return false;
      active_.store(&v, std::memory_order_relaxed);
      return true;
    }
    return false;
  }

  // The active variant, chosen first when need be.
  const Variant<Impl>& active_variant() {
    const Variant<Impl>* v = active_.load(std::memory_order_relaxed);
    return v != nullptr ? *v : select();
  }

  // This build's variants, fastest first.
  constexpr std::span<const Variant<Impl>, N> variants() const { return variants_; }

 private:
  const Variant<Impl> (&variants_)[N];
  // Relaxed is enough: every variant gives the same results, so a use that
  // races with a change may take either.
  std::atomic<const Variant<Impl>*> active_{nullptr};
};

}  // namespace sfx

#endif  // SFX_UTIL_VARIANT_SET_H_
