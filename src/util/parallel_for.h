// How an encoder asks for the iterations of a loop to run at once: the
// caller hands it a ParallelFor, which calls body(0) ... body(count - 1) in
// any order, on any threads, and returns when every call has returned. An
// encoder given none runs the loop in order; its output is the same.
#ifndef SFX_UTIL_PARALLEL_FOR_H_
#define SFX_UTIL_PARALLEL_FOR_H_

#include <cstddef>
#include <functional>

namespace sfx {

using LoopBody = std::function<void(size_t)>;
using ParallelFor = std::function<void(size_t count, const LoopBody& body)>;

// body(0) ... body(count - 1) through `parallel`, or in order when it is null.
inline void run_loop(const ParallelFor* parallel, size_t count, const LoopBody& body) {
  if (parallel != nullptr && count > 1) {
    (*parallel)(count, body);
    return;
  }
  for (size_t k = 0; k < count; ++k) body(k);
}

}  // namespace sfx

#endif  // SFX_UTIL_PARALLEL_FOR_H_
