// Method 3 decoder. The fast loop takes the stream a stretch at a time, in
// two ways. Its word steps read eight bytes at once, find the first 0x90
// among them with a bit trick and store all eight (what lies behind the
// escape is written over next), take the escape and its count, and write a
// run in eight-byte stores: the short stretches between escapes that binary
// data has cost no library call. A stretch of more than 32 literals, and
// every stretch near the end of the input or the output, goes the stretch
// way: memchr finds the next 0x90, memcpy copies up to it, memset writes the
// run. The careful loop, the mode switch, takes one byte at a time at the
// edges (an escape or a count byte at the end of the input, a run that does
// not fit the space left) and resumes where the last call stopped, so that
// every call consumes and produces exactly what the byte-by-byte rule would.
#include "codecs/rle/decoder.h"

#include <bit>
#include <cstring>

#include "util/coding.h"

namespace sfx {
namespace {

// Where a call resumes; the RunExpander's fields tell which.
//   run -> literals -> (count -> run or literals)
enum Mode : uint8_t {
  mode_run,       // o: rle_pending copies of the last literal still to write
  mode_literals,  // i: a literal, or a 0x90 that starts an escape
  mode_count,     // i: the count byte behind a 0x90 (rle_escape)
};

// One call's working copy of the scalar state and of its buffers, stored
// back into the RunExpander at its one exit.
struct Locals {
  const uint8_t* in;
  const uint8_t* in_end;
  uint8_t* out;
  uint8_t* out_end;
  uint16_t last;  // rle_last: a literal clears its upper byte, as run_put does
};

size_t in_left(const Locals& l) { return static_cast<size_t>(l.in_end - l.in); }
size_t out_left(const Locals& l) { return static_cast<size_t>(l.out_end - l.out); }

// The stretch way takes an escape when the longest thing it writes fits: a
// run of 254 copies (or the one 0x90).
constexpr size_t stretch_out_min = run_max_repeat;

// The word steps' conditions, checked before each word: in the input the
// word and, when its last byte is an escape, the count behind it; in the
// output an 8-byte store, then a run of up to 254 copies written as 32
// stores of 8 (256 bytes) from at most 7 bytes further on.
constexpr size_t word_in_min = 8 + 1;
constexpr size_t word_out_min = 7 + 256;

constexpr uint64_t ones = 0x0101010101010101u;

// The top bit of each byte of w that is 0x90, and perhaps of some bytes
// above the first such one (a borrow); the lowest bit set always marks the
// first. Zero when w holds none.
uint64_t escapes_in(uint64_t w) {
  const uint64_t x = w ^ (ones * run_escape_byte);
  return (x - ones) & ~x & (ones * 0x80);
}

// The word steps. The lowest byte of a word loaded is the first in memory.
// Return after four words of literals in a row (a long stretch, which
// memchr crosses faster) or when their conditions fail.
void fast_words(Locals& l) {
  unsigned plain_words = 0;
  while (in_left(l) >= word_in_min && out_left(l) >= word_out_min) {
    const uint64_t w = load_le64(l.in);
    store_le64(l.out, w);
    const uint64_t found = escapes_in(w);
    if (found == 0) {
      l.in += 8;
      l.out += 8;
      l.last = l.in[-1];
      if (++plain_words == 4) return;
      continue;
    }
    plain_words = 0;
    const unsigned k = static_cast<unsigned>(std::countr_zero(found)) / 8;
    l.in += k;
    l.out += k;
    if (k > 0) l.last = l.in[-1];
    const uint8_t count = l.in[1];
    l.in += 2;
    if (count == 0) {
      *l.out++ = run_escape_byte;
      continue;
    }
    const uint64_t copies = ones * static_cast<uint8_t>(l.last);
    for (unsigned i = 0; i + 1u < count; i += 8) store_le64(l.out + i, copies);
    l.out += count - 1u;
  }
}

// The fast loop. Entry: in literals mode, with input and output left. Word
// steps while their conditions hold, then a stretch: literals are copied up
// to the next 0x90 or to the end of the input or the output, whichever comes
// first; an escape is taken with its count when both bytes are there and its
// run fits, and then the word steps go on. Returns at the end of the input
// or the output, or in front of an escape that it cannot take whole; the
// careful loop goes on there.
void fast_loop(Locals& l) {
  for (;;) {
    fast_words(l);
    const size_t room = in_left(l) < out_left(l) ? in_left(l) : out_left(l);
    const auto* escape = static_cast<const uint8_t*>(std::memchr(l.in, run_escape_byte, room));
    const size_t n = escape != nullptr ? static_cast<size_t>(escape - l.in) : room;
    if (n > 0) {
      std::memcpy(l.out, l.in, n);
      l.last = l.in[n - 1];
      l.in += n;
      l.out += n;
    }
    if (escape == nullptr || in_left(l) < 2 || out_left(l) < stretch_out_min) return;
    const uint8_t count = l.in[1];
    l.in += 2;
    if (count == 0) {
      *l.out++ = run_escape_byte;
    } else {
      std::memset(l.out, static_cast<uint8_t>(l.last), count - 1u);
      l.out += count - 1u;
    }
  }
}

}  // namespace

void rle_init(RunExpander& rle) { run_reset(rle); }

uint8_t rle_decode(RunExpander& rle, const uint8_t* input, uint16_t& in_count, uint8_t* output,
                   uint16_t& out_count, uint8_t final) {
  Locals l{input, input + in_count, output, output + out_count, rle.rle_last};
  uint16_t pending = rle.rle_pending;
  Mode mode = pending != 0 ? mode_run : rle.rle_escape ? mode_count : mode_literals;
  for (;;) {
    switch (mode) {
      case mode_run: {
        const uint16_t k = pending < out_left(l) ? pending : static_cast<uint16_t>(out_left(l));
        std::memset(l.out, static_cast<uint8_t>(l.last), k);
        l.out += k;
        pending = static_cast<uint16_t>(pending - k);
        if (pending != 0) goto leave;  // the space is used up
        mode = mode_literals;
      }
        [[fallthrough]];
      case mode_literals:
        if (l.in == l.in_end || l.out == l.out_end) goto leave;
        fast_loop(l);
        if (l.in == l.in_end || l.out == l.out_end) goto leave;
        ++l.in;  // the fast loop stopped in front of a 0x90
        mode = mode_count;
        [[fallthrough]];
      case mode_count:
        if (l.in == l.in_end || l.out == l.out_end) goto leave;
        if (*l.in == 0) {
          *l.out++ = run_escape_byte;
          mode = mode_literals;
        } else {
          pending = static_cast<uint16_t>(*l.in - 1);
          mode = mode_run;
        }
        ++l.in;
        break;
    }
  }
leave:
  rle.rle_escape = mode == mode_count ? 1 : 0;
  rle.rle_last = l.last;
  rle.rle_pending = pending;
  in_count = static_cast<uint16_t>(l.in - input);
  out_count = static_cast<uint16_t>(l.out - output);
  // A trailing lone 0x90 (rle_escape still 1) writes nothing.
  return (l.in == l.in_end && final && pending == 0) ? 1 : 0;
}

}  // namespace sfx
