// Methods 8 and 9 decoder in the work area alone: the careful loop
// (careful_loop.h) over a side that walks each code's string along its
// prefix chain onto the stack, last byte first, and passes it from there to
// the output byte by byte, through the run-length stage for method 8.
#include "codecs/lzw/work_area_decoder.h"

#include "codecs/lzw/careful_loop.h"
#include "format/run_expander.h"

namespace sfx {
namespace {

using lzw_careful::Mode;

// The strings live on the stack alone: no copies, nothing beside the
// tables to keep up.
struct StackSide {
  using Locals = lzw_careful::Locals;
  LzwState& s;

  void load(const LzwState&, Locals&) {}
  void store(LzwState&, const Locals&) {}
  bool fast(Locals&, bool, Mode&) { return false; }
  void clear(Locals&) {}
  const uint8_t* copy(const Locals&, unsigned, unsigned, unsigned&) { return nullptr; }
  const uint8_t* walked(const Locals&, const uint8_t* sp, unsigned, bool) { return sp; }
  void define(Locals&) {}
  void decoded(Locals&, unsigned, unsigned) {}

  // Byte by byte from the stack: this host's output space holds nothing
  // past the bytes reported (the fast side's bulk moves may write there),
  // and the loop is the smallest code for the DOS program.
  void output(Locals& l, bool run_flag) {
    const uint8_t* const end = s.stack + lzw_layout::stack_size;
    while (l.pending > 0 && l.space > 0) {
      const uint8_t b = end[-static_cast<int>(l.pending)];
      --l.pending;
      if (!run_flag) {
        *l.out++ = b;
        --l.space;
      } else {
        run_put(l.rle, b, l.out, l.space);
        if (l.rle.rle_pending > 0) break;
      }
    }
  }
};

}  // namespace

[[gnu::cold]] void lzw_work_area_init(void* state, uint16_t width_max, uint8_t run_flag) {
  lzw_careful::init_state(*static_cast<LzwState*>(state), width_max, run_flag);
}

uint8_t lzw_work_area_decode(const uint8_t* input, uint16_t& in_count, uint8_t* output,
                             uint16_t& out_count, void* state, uint8_t final) {
  auto& s = *static_cast<LzwState*>(state);
  StackSide side{s};
  return lzw_careful::decode(side, input, in_count, output, out_count, s, final);
}

}  // namespace sfx
