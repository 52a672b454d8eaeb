// Method 11 decoder in the work area alone: the shared careful loop
// (codecs/m11/careful_loop.h) over WindowHistory, which writes straight to
// the caller's output and copies a match byte by byte from D bytes back, out
// of this call's output or, in front of it, out of the window, which holds
// the last 8192 bytes of the calls before. The window takes this call's
// output once, at the call's end.
#include "codecs/m11/work_area_decoder.h"

#include <cstring>

#include "codecs/m11/careful_loop.h"
#include "format/m11_format.h"

namespace sfx {
namespace {

// The window followed by this call's `written` bytes at output: their last
// 8192 bytes become the window.
void update_window(uint8_t* window, const uint8_t* output, size_t written) {
  if (written >= m11_window_size) {
    std::memcpy(window, output + written - m11_window_size, m11_window_size);
    return;
  }
  std::memmove(window, window + written, m11_window_size - written);
  std::memcpy(window + m11_window_size - written, output, written);
}

// The history as the 8192-byte window of the state block: the output goes
// straight to the caller's buffer, a match reads from it or, in front of it,
// from the window, and the window takes the call's output at its end.
struct WindowHistory {
  static constexpr bool has_fast_loop = false;
  M11State& s;
  uint8_t* start;
  uint8_t* out;
  uint8_t* end;

  WindowHistory(M11State& state, uint8_t* output, uint16_t out_count)
      : s(state), start(output), out(output), end(output + out_count) {}

  void resume() {}
  void begin() { std::memset(s.window, m11_window_fill, m11_window_size); }
  // Byte by byte, so that a distance below the length repeats the match's
  // own first bytes; a source in front of this call's output lies in the
  // window, which the output continues.
  void copy(size_t distance, unsigned length) {
    for (unsigned k = 0; k < length; ++k, ++out) {
      const size_t written = static_cast<size_t>(out - start);
      *out = written >= distance ? out[-static_cast<ptrdiff_t>(distance)]
                                 : s.window[m11_window_size - (distance - written)];
    }
  }
  void keep() { update_window(s.window, start, static_cast<size_t>(out - start)); }
  void deliver(uint8_t*, uint16_t) {}
};

}  // namespace

void m11_work_area_init(void* state) { m11_careful::start_member(*static_cast<M11State*>(state)); }

uint8_t m11_work_area_decode(const uint8_t* input, uint16_t& in_count, uint8_t* output,
                             uint16_t& out_count, void* state, uint8_t final) {
  return m11_careful::decode<WindowHistory>(input, in_count, output, out_count,
                                            *static_cast<M11State*>(state), final);
}

}  // namespace sfx
