// Method 11's careful loop and the call around it, written once for both
// decoders (codecs/m11/decoder.cc, codecs/m11/work_area_decoder.cc): one
// switch over the resume points of M11State that reads the code table, walks
// each code a bit at a time and copies matches, and can stop at any input or
// output byte. Each decoder instantiates it once over its History, a small
// type that says where the call's output and the history in front of it live:
//   History(M11State& s, uint8_t* output, uint16_t out_count)
//   uint8_t *start, *out, *end  the call's output goes to [start, end), the
//       next byte to out; start and out may stay null until the codes begin
//   void resume()  the call resumes in the codes: its output is opened
//   void begin()   the table is read and converted: the history is made
//       and the output opened
//   void copy(size_t distance, unsigned length)  a match at out; out moves on
//   void keep()    the call leaves in the codes: the history kept for the next
//   void deliver(uint8_t* output, uint16_t written)  the output put in place
//   static constexpr bool has_fast_loop  whether it has run_fast:
//   bool run_fast(const uint8_t*& in, const uint8_t* in_end, uint32_t& bits,
//       unsigned& count, unsigned& pair, unsigned& e)  codes from a code
//       start with no fill bits and 8 bytes of input: true with a decoded
//       table value in e, false at a code start or inside a code at pair
#ifndef SFX_CODECS_M11_CAREFUL_LOOP_H_
#define SFX_CODECS_M11_CAREFUL_LOOP_H_

#include <cstddef>
#include <cstdint>

#include "codecs/m11/state.h"
#include "format/m11_format.h"

namespace sfx {
namespace m11_careful {

inline constexpr uint16_t leaf_flag = 0x8000;  // top bit of a table value: a leaf
inline constexpr uint16_t end_leaf = leaf_flag + m11_end_symbol;

// Resume points. i: waits for input, o: waits for output space.
// COUNT_LOW -> COUNT_HIGH -> WIDTH -> ENTRIES -> CODE_START -> CODE ->
// SYMBOL: (literal) CODE_START, (end) done, (match) MATCH_SPACE -> PREFIX ->
// LOW_BITS -> copy -> CODE_START. CODE_START hands the codes to a fast loop
// while it can, which returns at a code start, inside a code (CODE) or with
// a decoded symbol (SYMBOL).
enum Mode : uint8_t {
  mode_count_low = 0,    // i: low byte of N
  mode_count_high = 1,   // i: high byte of N; resume_count: the low byte
  mode_width = 2,        // i: W; resume_count: N
  mode_entries = 3,      // i: entry bits; bit_buffer: held bytes, bit_count: bit position,
                         //    resume_value: held bytes | W << 8, resume_count: entries left
  mode_code = 4,         // i: next code bit, buffer empty; resume_value: current pair
  mode_code_start = 5,   // o: a literal used up the space
  mode_match_space = 6,  // o: room for L bytes plus one; resume_value: L
  mode_prefix = 7,       // i: distance prefix; resume_value: L
  mode_low_bits = 8,     // i: distance low bits; resume_value: P, resume_count: L | nb << 8
  mode_symbol = 9,       // within a call only: the walk has ended on table value e
};

// The fields both decoders start a member with.
static inline void start_member(M11State& s) {
  s.resume_point = mode_count_low;
  s.bit_count = 0;
  s.resume_count = 0;
  s.entry_count = 0;
  s.position = m11_start_position;
}

// Turns the N raw entries into table values. Everything the walk could not
// follow (a reference to the last entry, a symbol above 509) becomes the end
// symbol, so the walk never leaves the first N entries and such data ends
// the member where the walk meets it.
static inline void convert_table(uint16_t* table, uint16_t n) {
  for (uint16_t i = 0; i < n; ++i) {
    const uint16_t v = table[i];
    if (v < n) {
      if (v + 1 >= n) table[i] = end_leaf;
    } else {
      const uint16_t symbol = static_cast<uint16_t>(v - n);
      table[i] = symbol > m11_last_symbol ? end_leaf : static_cast<uint16_t>(leaf_flag + symbol);
    }
  }
}

// One DecoderCall (see format/methods.h) over the history h.
template <class History>
static inline uint8_t decode(const uint8_t* input, uint16_t& in_count, uint8_t* output,
                             uint16_t& out_count, M11State& s, uint8_t final) {
  History h(s, output, out_count);
  const uint8_t* in = input;
  const uint8_t* const in_end = input + in_count;

  uint16_t n = s.entry_count;
  // A resume point that the init did not set up ends the member (the
  // default case).
  auto mode = static_cast<Mode>(s.resume_point > mode_low_bits ? 0xFF : s.resume_point);
  uint32_t bits = s.bit_buffer;  // the next bit lowest; nothing above count
  unsigned count = s.bit_count;
  unsigned fill = 0;  // the top `fill` of the `count` bits are zero fill, not input
  uint8_t done = 0;

  // Table phase.
  unsigned width = 0;  // W
  unsigned left = 0;   // entries still to read
  uint32_t acc = 0;    // entry bits taken and not used, next bit lowest
  unsigned acc_bits = 0;
  // Code phase.
  unsigned pair = 0;    // current pair of the walk
  unsigned length = 0;  // L of the match in progress
  unsigned prefix = 0;  // P of the distance in progress
  unsigned nb = 0;      // its number of low bits
  unsigned e = 0;       // table value the walk ended on

  // Takes one more input byte above the held bits for a distance, or with
  // no input and final set 8 zero fill bits (bits holds nothing above
  // count): they are read like input bits, but no code starts on them.
  // False when the call must stop for input.
  auto pull_distance_byte = [&] {
    if (in < in_end) {
      bits |= static_cast<uint32_t>(*in++) << count;
    } else if (final) {
      fill += 8;
    } else {
      return false;
    }
    count += 8;
    return true;
  };
  auto drop = [&](unsigned k) {
    bits >>= k;
    count -= k;
    if (fill > count) fill = count;
  };

  switch (mode) {
    case mode_entries: {
      const unsigned held = s.resume_value & 0xFFu;
      width = s.resume_value >> 8;
      left = s.resume_count;
      acc = bits >> count;
      acc_bits = held * 8 - count;
      break;
    }
    case mode_code: pair = s.resume_value; break;
    case mode_match_space:
    case mode_prefix: length = s.resume_value; break;
    case mode_low_bits:
      prefix = s.resume_value;
      length = s.resume_count & 0xFFu;
      nb = s.resume_count >> 8;
      break;
    default: break;
  }
  if (mode >= mode_code && mode <= mode_low_bits) {
    bits &= (1u << count) - 1;
    fill = s.fill_bits > count ? count : s.fill_bits;
    h.resume();
  }

  for (;;) {
    switch (mode) {
      case mode_count_low:
        if (in == in_end) goto leave;
        s.resume_count = *in++;
        mode = mode_count_high;
        [[fallthrough]];
      case mode_count_high:
        if (in == in_end) goto leave;
        n = static_cast<uint16_t>(s.resume_count | (*in++ << 8));
        s.entry_count = n;
        s.resume_count = n;
        if (n < 2 || n > m11_max_entries) goto end_member;
        mode = mode_width;
        [[fallthrough]];
      case mode_width:
        if (in == in_end) goto leave;
        width = *in++;
        if (width == 0 || width > m11_max_entry_width) goto end_member;
        left = n;
        acc = 0;
        acc_bits = 0;
        mode = mode_entries;
        [[fallthrough]];
      case mode_entries:
        while (left > 0) {
          if (acc_bits + 8 * static_cast<size_t>(in_end - in) < width) {
            // Hold what is there (at most two bytes) until the next call.
            while (in < in_end) {
              acc |= static_cast<uint32_t>(*in++) << acc_bits;
              acc_bits += 8;
            }
            goto leave;
          }
          while (acc_bits < width) {
            acc |= static_cast<uint32_t>(*in++) << acc_bits;
            acc_bits += 8;
          }
          s.code_table[n - left] = static_cast<uint16_t>(acc & ((1u << width) - 1));
          acc >>= width;
          acc_bits -= width;
          --left;
        }
        convert_table(s.code_table, n);
        h.begin();
        // The codes begin right behind the last entry.
        if (acc_bits != 0) {
          bits = acc;
          count = acc_bits;
        } else if (in < in_end) {
          bits = *in++;
          count = 8;
        } else {
          bits = 0;
          count = 0;
        }
        fill = 0;
        mode = mode_code_start;
        [[fallthrough]];

      case mode_code_start:
        // Only fill bits left: the data ends here.
        if (fill != 0 && count == fill) goto end_member;
        if (h.out == h.end) goto leave;  // no space at all: below what callers must offer
        pair = n - 2u;
        if constexpr (History::has_fast_loop) {
          if (fill == 0 && in_end - in >= 8 && h.run_fast(in, in_end, bits, count, pair, e)) {
            mode = mode_symbol;
            break;
          }
        }
        mode = mode_code;
        [[fallthrough]];
      case mode_code:
        // The walk, a bit at a time, taking two bytes (or the last one)
        // whenever the buffer is empty.
        for (;;) {
          if (count == 0) {
            if (in_end - in >= 2) {
              bits = in[0] | (static_cast<uint32_t>(in[1]) << 8);
              in += 2;
              count = 16;
            } else if (in < in_end) {
              bits = *in++;
              count = 8;
            } else if (final) {
              goto end_member;  // input ran out inside a code (or before it)
            } else {
              goto leave;
            }
          }
          e = s.code_table[pair + (bits & 1u)];
          bits >>= 1;
          --count;
          if (e >= leaf_flag) break;
          pair = e;
        }
        if (fill > count) fill = count;  // a code may end in fill bits
        mode = mode_symbol;
        [[fallthrough]];
      case mode_symbol: {
        const unsigned symbol = e - leaf_flag;
        if (symbol < m11_end_symbol) {
          *h.out++ = static_cast<uint8_t>(symbol);
          mode = mode_code_start;
          if (h.out == h.end) goto leave;
          break;
        }
        if (symbol == m11_end_symbol) goto end_member;
        length = m11_match_length(symbol);
        mode = mode_match_space;
      }
        [[fallthrough]];
      case mode_match_space:
        // One byte of space stays free behind a match.
        if (static_cast<size_t>(h.end - h.out) <= length) goto leave;
        mode = mode_prefix;
        [[fallthrough]];
      case mode_prefix:
        if (count < m11_longest_prefix && !pull_distance_byte()) goto leave;
        prefix = m11_prefix_lookup[bits & 0xFFu];
        drop(m11_prefix_lengths[prefix]);
        nb = m11_low_bit_count(s.position + static_cast<size_t>(h.out - h.start));
        mode = mode_low_bits;
        [[fallthrough]];
      case mode_low_bits: {
        if (count < nb && !pull_distance_byte()) goto leave;
        const size_t distance = (static_cast<size_t>(prefix) << nb) + (bits & ((1u << nb) - 1)) + 1;
        drop(nb);
        h.copy(distance, length);
        mode = mode_code_start;
        break;
      }
      default:  // a state that the init did not set up
        goto end_member;
    }
  }

end_member:
  done = 1;
leave:
  // Out of input while the table is read: with final set the member ends.
  if (final && mode <= mode_entries) done = 1;
  const auto written = static_cast<uint16_t>(h.out - h.start);
  if (!done) {
    // Store the resume data for the mode the call stopped in.
    s.resume_point = mode;
    switch (mode) {
      case mode_entries: {
        const unsigned held = (acc_bits + 7) / 8;
        const unsigned bit_pos = held * 8 - acc_bits;
        s.bit_buffer = static_cast<uint16_t>(acc << bit_pos);
        s.bit_count = static_cast<uint8_t>(bit_pos);
        s.resume_value = static_cast<uint16_t>(held | (width << 8));
        s.resume_count = static_cast<uint16_t>(left);
        break;
      }
      case mode_code:
        s.resume_value = static_cast<uint16_t>(pair);
        s.resume_count = static_cast<uint16_t>(n - 2u);
        break;
      case mode_code_start: s.resume_count = static_cast<uint16_t>(n - 2u); break;
      case mode_match_space:
      case mode_prefix: s.resume_value = static_cast<uint16_t>(length); break;
      case mode_low_bits:
        s.resume_value = static_cast<uint16_t>(prefix);
        s.resume_count = static_cast<uint16_t>(length | (nb << 8));
        break;
      default: break;
    }
    if (mode >= mode_code) {
      s.bit_buffer = static_cast<uint16_t>(bits);
      s.bit_count = static_cast<uint8_t>(count);
      s.fill_bits = static_cast<uint8_t>(fill);
      h.keep();
    }
  }
  in_count = static_cast<uint16_t>(in - input);
  out_count = written;
  h.deliver(output, written);
  {
    const uint32_t p = static_cast<uint32_t>(s.position) + written;
    s.position = p > 0xFFFFu ? uint16_t{0xFFFF} : static_cast<uint16_t>(p);
  }
  return done;
}

}  // namespace m11_careful
}  // namespace sfx

#endif  // SFX_CODECS_M11_CAREFUL_LOOP_H_
