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
#include <iterator>
#include <span>
#include <type_traits>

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

// `variants`: a constant array of Variant, fastest first; the last one
// needs nothing. The set itself holds only the choice, which starts empty.
template <const auto& variants>
class VariantSet {
 public:
  using Entry = std::remove_cvref_t<decltype(variants[0])>;
  using Impl = decltype(Entry::impl);
  static constexpr size_t count = std::size(variants);
  static_assert(count > 0 && variants[count - 1].needs == 0, "the last variant runs everywhere");

  // The active variant's code; the first call chooses it when nothing
  // has been chosen or forced before.
  const Impl& active() {
    if constexpr (count == 1) {
      return variants[0].impl;
    } else {
      const Entry* v = active_.load(std::memory_order_relaxed);
      if (v == nullptr) [[unlikely]]
        v = &select();
      return v->impl;
    }
  }

  // The fastest variant whose needs `have` meets.
  static constexpr const Entry& fastest(CpuFeatures have) {
    for (size_t i = 0; i + 1 < count; ++i)
      if (variants[i].runs_on(have)) return variants[i];
    return variants[count - 1];
  }

  // Makes the fastest variant this CPU runs the active one.
  [[gnu::cold]] const Entry& select() {
    const Entry& v = fastest(count == 1 ? 0 : cpu_features());
    active_.store(&v, std::memory_order_relaxed);
    return v;
  }

  // Makes the variant named active; false, and nothing changes, for a name
  // that is none of this build's or a variant this CPU cannot run.
  [[gnu::cold]] bool force(const char* name) {
    for (const Entry& v : variants) {
      if (std::strcmp(v.name, name) != 0) continue;
      if (!v.runs_here()) return false;
      active_.store(&v, std::memory_order_relaxed);
      return true;
    }
    return false;
  }

  // The active variant, chosen first when need be.
  const Entry& active_variant() {
    const Entry* v = active_.load(std::memory_order_relaxed);
    return v != nullptr ? *v : select();
  }

  // This build's variants, fastest first.
  static constexpr std::span<const Entry, count> all() { return variants; }

 private:
  // Relaxed is enough: every variant gives the same results, so a use that
  // races with a change may take either.
  std::atomic<const Entry*> active_{nullptr};
};

}  // namespace sfx

#endif  // SFX_UTIL_VARIANT_SET_H_
