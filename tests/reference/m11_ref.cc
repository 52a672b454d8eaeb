// The reference method 11 decoder: reads the member's code table, then walks
// its tree for literals, the end symbol and matches with fixed-code
// distances. One resumable state machine over M11State; the window is
// updated once per call.
#include "reference/m11_ref.h"

#include <cstddef>
#include <cstring>

#include "format/m11_format.h"

namespace sfx::ref {
namespace {

constexpr uint16_t leaf_flag = 0x8000;  // top bit of a table value: a leaf
constexpr uint16_t end_leaf = leaf_flag + m11_end_symbol;

struct M11State {
  uint8_t window[m11_window_size];  // the last 8192 bytes before this call, oldest first
  uint16_t code_table[m11_max_entries];
  uint16_t entry_count;   // N
  uint16_t position;      // 60 + bytes produced, held at 65535
  uint16_t bit_buffer;    // unused bits, next bit lowest (held bytes while the table is read)
  uint16_t resume_value;  // see Mode
  uint8_t resume_point;   // a Mode
  uint8_t bit_count;      // bits in bit_buffer (bit position while the table is read)
  uint16_t resume_count;  // see Mode
  uint8_t fill_bits;      // zero fill bits at the top of bit_buffer (input used up, final set)
};
static_assert(sizeof(M11State) == m11_state_bytes, "M11State layout");

// Resume points. i: waits for input, o: waits for output space.
// COUNT_LOW -> COUNT_HIGH -> WIDTH -> ENTRIES -> CODE_START -> CODE ->
// (literal) CODE_START, (end) done, (match) MATCH_SPACE -> PREFIX -> LOW_BITS
// -> copy -> CODE_START.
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
};

// Turns the N raw entries into table values. Everything the walk could not
// follow (a reference to the last entry, a symbol above 509) becomes the end
// symbol, so the walk never leaves the first N entries and such data ends
// the member where the walk meets it.
void convert_table(uint16_t* table, uint16_t n) {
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

// fast[i]: the walk from the root over the 8 bits i (first bit lowest).
// Bits 12-14 hold the bits used less one; with fast_leaf the low 12 bits are
// the symbol, else the pair reached after all 8 bits.
constexpr uint16_t fast_leaf = 0x8000;

void fill_fast_table(uint16_t* fast, const uint16_t* table, unsigned pair, unsigned depth,
                     unsigned prefix) {
  for (unsigned b = 0; b < 2; ++b) {
    const uint16_t e = table[pair + b];
    const unsigned bits = prefix | (b << depth);
    const unsigned used = depth + 1;
    if (e >= leaf_flag) {
      const auto value = static_cast<uint16_t>(fast_leaf | ((used - 1) << 12) | (e - leaf_flag));
      for (unsigned i = bits; i < 256; i += 1u << used) fast[i] = value;
    } else if (used == 8) {
      fast[bits] = static_cast<uint16_t>((7u << 12) | e);
    } else {
      fill_fast_table(fast, table, e, used, bits);
    }
  }
}

// Copies a match of length bytes to dst from distance bytes before it, all
// inside this call's output. Steps never wider than the distance, so a step
// never reads a byte it writes: the result is that of a byte-wise copy.
inline void copy_back(uint8_t* dst, size_t distance, size_t length) {
  const uint8_t* src = dst - distance;
  if (distance >= length) {
    std::memcpy(dst, src, length);
  } else if (distance == 1) {
    std::memset(dst, *src, length);
  } else if (distance >= 8) {
    for (; length >= 8; length -= 8, dst += 8, src += 8) std::memcpy(dst, src, 8);
    while (length-- > 0) *dst++ = *src++;
  } else {
    for (; length >= 2; length -= 2, dst += 2, src += 2) std::memcpy(dst, src, 2);
    if (length != 0) *dst = *src;
  }
}

}  // namespace

void m11_init(void* state) {
  auto& s = *static_cast<M11State*>(state);
  s.resume_point = mode_count_low;
  s.bit_count = 0;
  s.resume_count = 0;
  s.entry_count = 0;
  s.position = m11_start_position;
}

uint8_t m11_decode(const uint8_t* input, uint16_t& in_count, uint8_t* output, uint16_t& out_count,
                   void* state, uint8_t final) {
  auto& s = *static_cast<M11State*>(state);
  const uint8_t* in = input;
  const uint8_t* const in_end = input + in_count;
  uint8_t* out = output;
  uint8_t* const out_end = output + out_count;

  uint16_t table[m11_max_entries];  // call-local copy of code_table for the walk
  uint16_t n = s.entry_count;
  auto mode = static_cast<Mode>(s.resume_point);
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
  uint16_t e = 0;       // table value the walk ended on
  uint16_t fast[256];   // the walk's first 8 bits, built on first use in a call
  bool fast_ready = false;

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
  if (mode >= mode_code) {
    bits &= (1u << count) - 1;
    fill = s.fill_bits > count ? count : s.fill_bits;
    std::memcpy(table, s.code_table, n * sizeof(uint16_t));
  }

  // Takes one more input byte above the held bits for the distance. Without
  // input (final set) it appends 8 zero fill bits instead (bits holds nothing
  // above count); they are read like input bits, but no code starts on them.
  auto append_byte = [&]() {
    if (in < in_end) {
      bits |= static_cast<uint32_t>(*in++) << count;
    } else {
      fill += 8;
    }
    count += 8;
  };
  auto drop = [&](unsigned k) {
    bits >>= k;
    count -= k;
    if (fill > count) fill = count;
  };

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
        if (n < 2 || n > m11_max_entries) goto finish;
        mode = mode_width;
        [[fallthrough]];
      case mode_width:
        if (in == in_end) goto leave;
        width = *in++;
        if (width == 0 || width > m11_max_entry_width) goto finish;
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
        std::memset(s.window, m11_window_fill, m11_window_size);
        std::memcpy(table, s.code_table, n * sizeof(uint16_t));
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
        [[fallthrough]];

      case mode_code_start:
      code_start:
        // Only fill bits left: the data ends here.
        if (fill != 0 && count == fill) goto finish;
        if (in_end - in >= 2) {
          // The first 8 bits of a code in one lookup. The bits come from the
          // buffer and, where it runs out, from the next two input bytes,
          // which are then taken as the bit-by-bit walk would take them.
          if (!fast_ready) {
            fill_fast_table(fast, table, n - 2u, 0, 0);
            fast_ready = true;
          }
          const uint32_t next = in[0] | (static_cast<uint32_t>(in[1]) << 8);
          const uint16_t f = fast[(bits | (next << count)) & 0xFFu];
          const unsigned used = ((f >> 12) & 7u) + 1;
          if (used <= count) {
            bits >>= used;
            count -= used;
          } else {
            bits = next >> (used - count);
            count = 16 - (used - count);
            in += 2;
          }
          if ((f & fast_leaf) != 0) {
            e = static_cast<uint16_t>(leaf_flag + (f & 0xFFFu));
            goto have_symbol;
          }
          pair = f & 0xFFFu;
        } else {
          pair = n - 2u;
        }
        [[fallthrough]];
      case mode_code: {
        for (;;) {
          if (count == 0) {
            if (in_end - in >= 2) {
              bits = in[0] | (static_cast<uint32_t>(in[1]) << 8);
              in += 2;
              count = 16;
            } else if (in < in_end) {
              bits = *in++;
              count = 8;
            } else {
              // Input ran out inside a code (or before it): with final set
              // the data ends here.
              if (final) goto finish;
              mode = mode_code;
              goto leave;
            }
          }
          e = table[pair + (bits & 1u)];
          bits >>= 1;
          --count;
          if (e >= leaf_flag) break;
          pair = e;
        }
      have_symbol:
        if (fill > count) fill = count;  // a code may end in fill bits
        const unsigned symbol = e - leaf_flag;
        if (symbol < m11_end_symbol) {
          *out++ = static_cast<uint8_t>(symbol);
          if (out == out_end) {
            mode = mode_code_start;
            goto leave;
          }
          goto code_start;
        }
        if (symbol == m11_end_symbol) goto finish;
        length = m11_match_length(symbol);
        mode = mode_match_space;
      }
        [[fallthrough]];
      case mode_match_space:
        // One byte of space stays free behind a match.
        if (static_cast<size_t>(out_end - out) <= length) goto leave;
        if (count < m11_longest_prefix) {
          if (in == in_end && !final) {
            mode = mode_prefix;
            goto leave;
          }
          append_byte();
        }
        goto read_prefix;
      case mode_prefix:
        if (in == in_end && !final) goto leave;
        append_byte();
      read_prefix:
        prefix = m11_prefix_lookup[bits & 0xFFu];
        drop(m11_prefix_lengths[prefix]);
        nb = m11_low_bit_count(s.position + static_cast<uint32_t>(out - output));
        if (count < nb) {
          if (in == in_end && !final) {
            mode = mode_low_bits;
            goto leave;
          }
          append_byte();
        }
        goto read_low;
      case mode_low_bits:
        if (in == in_end && !final) goto leave;
        append_byte();
      read_low : {
        const size_t distance = (static_cast<size_t>(prefix) << nb) + (bits & ((1u << nb) - 1)) + 1;
        drop(nb);
        const size_t written = static_cast<size_t>(out - output);
        uint8_t* dst = out;
        size_t rest = length;
        out += length;
        if (distance > written) {
          // The source begins in the window and may run into this call's output.
          const size_t back = distance - written;
          const size_t from_window = back < rest ? back : rest;
          std::memcpy(dst, s.window + m11_window_size - back, from_window);
          dst += from_window;
          rest -= from_window;
        }
        if (rest != 0) copy_back(dst, distance, rest);
        goto code_start;
      }
      default:  // a state that m11_init did not set up
        goto finish;
    }
  }

leave:
  // Out of input while the table is read: with final set the member ends.
  if (final && mode <= mode_entries) goto finish;
  {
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
    }
    // The window gets this call's output behind its last bytes.
    const size_t written = static_cast<size_t>(out - output);
    if (written >= m11_window_size) {
      std::memcpy(s.window, out - m11_window_size, m11_window_size);
    } else if (written != 0) {
      std::memmove(s.window, s.window + written, m11_window_size - written);
      std::memcpy(s.window + m11_window_size - written, output, written);
    }
  }
  goto counts;

finish:
  done = 1;

counts:
  in_count = static_cast<uint16_t>(in - input);
  out_count = static_cast<uint16_t>(out - output);
  {
    const uint32_t p = static_cast<uint32_t>(s.position) + out_count;
    s.position = p > 0xFFFFu ? uint16_t{0xFFFF} : static_cast<uint16_t>(p);
  }
  return done;
}

}  // namespace sfx::ref
