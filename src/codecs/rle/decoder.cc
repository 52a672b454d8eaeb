// Method 3 decoder. Two fast loops take the stream a stretch at a time. The
// word loop reads eight bytes at once, finds the first 0x90 among them with
// a bit trick and stores all eight (what lies behind the escape is written
// over next), takes the escape and its count, and writes a run in eight-byte
// stores: the short stretches between escapes that binary data has cost no
// library call. A stretch of more than 32 literals, and every stretch near
// the end of the input or the output, goes to the stretch loop: memchr finds
// the next 0x90, memcpy copies up to it, memset writes the run. The careful
// steps around both take one byte at a time at the edges (an escape or a
// count byte at the end of the input, a run that does not fit the space
// left) and resume where the last call stopped, so that every call consumes
// and produces exactly what the byte-by-byte rule would.
#include "codecs/rle/decoder.h"

#include <bit>
#include <cstring>

namespace sfx {
namespace {

// Where a call resumes:
//   owed_run   o: rle_pending copies of the last literal still to write
//   literals   i: a literal, or a 0x90 that starts an escape
//   count      i: the count byte behind a 0x90
// owed_run -> literals -> (count -> owed_run or literals)
enum class Mode : uint8_t { owed_run, literals, count };

// The call's working state, stored back into the RunExpander at its one exit.
struct Cursor {
  const uint8_t* in;
  const uint8_t* in_end;
  uint8_t* out;
  uint8_t* out_end;
  uint16_t last;  // rle_last: a literal clears its upper byte, as run_put does
};

size_t in_left(const Cursor& c) { return static_cast<size_t>(c.in_end - c.in); }
size_t out_left(const Cursor& c) { return static_cast<size_t>(c.out_end - c.out); }

// The stretch loop takes an escape when the longest thing it writes fits: a
// run of 254 copies (or the one 0x90).
constexpr size_t stretch_out_min = run_max_repeat;

// The word loop's conditions, checked before each word: in the input the
// word and, when its last byte is an escape, the count behind it; in the
// output an 8-byte store, then a run of up to 254 copies written as 32
// stores of 8 (256 bytes) from at most 7 bytes further on.
constexpr size_t word_in_min = 8 + 1;
constexpr size_t word_out_min = 7 + 256;

constexpr uint64_t ones = 0x0101010101010101u;

uint64_t load64(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

void store64(uint8_t* p, uint64_t w) { std::memcpy(p, &w, 8); }

// The top bit of each byte of w that is 0x90, and perhaps of some bytes
// above the first such one (a borrow); the lowest bit set always marks the
// first. Zero when w holds none.
uint64_t escapes_in(uint64_t w) {
  const uint64_t x = w ^ (ones * run_escape_byte);
  return (x - ones) & ~x & (ones * 0x80);
}

// Word loop, on little-endian hosts (the lowest byte of a loaded word is the
// first in memory). Returns after four words of literals in a row (a long
// stretch, which memchr crosses faster) or when its conditions fail.
void word_loop(Cursor& c) {
  if constexpr (std::endian::native == std::endian::little) {
    unsigned plain_words = 0;
    while (in_left(c) >= word_in_min && out_left(c) >= word_out_min) {
      const uint64_t w = load64(c.in);
      store64(c.out, w);
      const uint64_t found = escapes_in(w);
      if (found == 0) {
        c.in += 8;
        c.out += 8;
        c.last = c.in[-1];
        if (++plain_words == 4) return;
        continue;
      }
      plain_words = 0;
      const unsigned k = static_cast<unsigned>(std::countr_zero(found)) / 8;
      c.in += k;
      c.out += k;
      if (k > 0) c.last = c.in[-1];
      const uint8_t count = c.in[1];
      c.in += 2;
      if (count == 0) {
        *c.out++ = run_escape_byte;
        continue;
      }
      const uint64_t copies = ones * static_cast<uint8_t>(c.last);
      for (unsigned i = 0; i + 1u < count; i += 8) store64(c.out + i, copies);
      c.out += count - 1u;
    }
  }
}

// Stretch loop. Literals are copied up to the next 0x90 or to the end of
// the input or the output, whichever comes first; an escape is taken with
// its count when both bytes are there and its run fits, and then the word
// loop goes on. Returns at the end of the input or the output, or in front
// of an escape that it cannot take whole; the careful steps go on there.
void stretch_loop(Cursor& c) {
  for (;;) {
    const size_t room = in_left(c) < out_left(c) ? in_left(c) : out_left(c);
    const auto* escape = static_cast<const uint8_t*>(std::memchr(c.in, run_escape_byte, room));
    const size_t n = escape != nullptr ? static_cast<size_t>(escape - c.in) : room;
    if (n > 0) {
      std::memcpy(c.out, c.in, n);
      c.last = c.in[n - 1];
      c.in += n;
      c.out += n;
    }
    if (escape == nullptr || in_left(c) < 2 || out_left(c) < stretch_out_min) return;
    const uint8_t count = c.in[1];
    c.in += 2;
    if (count == 0) {
      *c.out++ = run_escape_byte;
    } else {
      std::memset(c.out, static_cast<uint8_t>(c.last), count - 1u);
      c.out += count - 1u;
    }
    word_loop(c);
  }
}

}  // namespace

void rle_init(RunExpander& rle) { run_reset(rle); }

uint8_t rle_decode(RunExpander& rle, const uint8_t* input, uint16_t& in_count, uint8_t* output,
                   uint16_t& out_count, uint8_t final) {
  Cursor c{input, input + in_count, output, output + out_count, rle.rle_last};
  uint16_t pending = rle.rle_pending;
  Mode mode = pending != 0 ? Mode::owed_run : rle.rle_escape ? Mode::count : Mode::literals;
  for (;;) {
    switch (mode) {
      case Mode::owed_run: {
        const uint16_t k = pending < out_left(c) ? pending : static_cast<uint16_t>(out_left(c));
        std::memset(c.out, static_cast<uint8_t>(c.last), k);
        c.out += k;
        pending = static_cast<uint16_t>(pending - k);
        if (pending != 0) goto leave;  // the space is used up
        mode = Mode::literals;
      }
        [[fallthrough]];
      case Mode::literals:
        if (c.in == c.in_end || c.out == c.out_end) goto leave;
        word_loop(c);
        stretch_loop(c);
        if (c.in == c.in_end || c.out == c.out_end) goto leave;
        ++c.in;  // the stretch loop stopped in front of a 0x90
        mode = Mode::count;
        [[fallthrough]];
      case Mode::count:
        if (c.in == c.in_end || c.out == c.out_end) goto leave;
        if (*c.in == 0) {
          *c.out++ = run_escape_byte;
          mode = Mode::literals;
        } else {
          pending = static_cast<uint16_t>(*c.in - 1);
          mode = Mode::owed_run;
        }
        ++c.in;
        break;
    }
  }
leave:
  rle.rle_escape = mode == Mode::count ? 1 : 0;
  rle.rle_last = c.last;
  rle.rle_pending = pending;
  in_count = static_cast<uint16_t>(c.in - input);
  out_count = static_cast<uint16_t>(c.out - output);
  // A trailing lone 0x90 (rle_escape still 1) writes nothing.
  return (c.in == c.in_end && final && pending == 0) ? 1 : 0;
}

}  // namespace sfx
