// Method 11 decoder: reads the member's code table, then decodes its codes
// (literals, the end symbol, matches with fixed-code distances) into a
// history of its own. The careful loop, one resumable mode switch over
// M11State, takes the edges of the buffers, and a fast loop the rest.
//
// Why it is fast: a code's first 12 bits are one lookup in a table built once
// per member, which gives two literals at once where both codes fit in the
// 12 bits; the fast loop reads a 64-bit bit buffer refilled by 8-byte loads;
// the output goes into a linear history buffer in the fast area (64 KiB,
// slid back by one 8 KiB copy every dozen calls or so), so that a match is
// one contiguous copy in 8- or 16-byte steps and each call's output is
// copied out once, at its end.
//
// The input a call takes is what the careful loop's bit-by-bit walk takes:
// two bytes whenever its buffer is empty (one when only one is left), and one
// byte when a distance's prefix or low bits need more than it holds. The fast
// loop reads ahead of that but keeps count of the bits the walk would hold,
// which follows from the lengths of the codes alone, and gives back what it
// read beyond on leaving; so every split of the input takes the same bytes
// call by call, whichever loop decodes them.
#include "codecs/m11/decoder.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "format/m11_format.h"
#include "util/coding.h"

namespace sfx {
namespace {

constexpr uint16_t leaf_flag = 0x8000;  // top bit of a table value: a leaf
constexpr uint16_t end_leaf = leaf_flag + m11_end_symbol;

using m11_layout::fast_bits;
using m11_layout::fast_size;

// The history buffer: the 8192 bytes of history, then the output of the
// calls since the last slide. A match copy may write up to 15 bytes past
// its end.
constexpr size_t copy_slack = 32;
constexpr size_t max_call_output = m11_fast_bytes - m11_window_size - copy_slack;

// Resume points. i: waits for input, o: waits for output space.
// COUNT_LOW -> COUNT_HIGH -> WIDTH -> ENTRIES -> CODE_START -> CODE ->
// SYMBOL: (literal) CODE_START, (end) done, (match) MATCH_SPACE -> PREFIX ->
// LOW_BITS -> copy -> CODE_START. CODE_START hands the codes to the fast
// loop while it can, which returns at a code start, inside a code (CODE) or
// with a decoded symbol (SYMBOL).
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

// The first lookup, built once per member: for the 12 bits i (first bit
// lowest), what the walk from the root finds in them. fast_length[i] is
// the bits used (low six bits) and the kind (top two); fast_payload[i]:
//   kind_literal  a literal of up to 12 bits; payload: the byte
//   kind_literals two literals whose codes fit in 12 bits; payload: the
//                 first byte, then the second
//   kind_symbol   the end symbol or a match; payload: the symbol
//   kind_long     a code longer than 12 bits; payload: the pair reached
// The lengths are a byte table of their own: the chain of lookups goes
// through them alone. The kind sits in the top two bits, so the bits used
// are the low six and a shift by the entry masked to 63 is one instruction.
constexpr uint8_t kind_literal = 0x00;
constexpr uint8_t kind_literals = 0x40;
constexpr uint8_t kind_symbol = 0x80;
constexpr uint8_t kind_long = 0xC0;

struct FastTable {
  uint8_t* length;
  uint16_t* payload;

  // Fills the entries below the pair reached after `depth` bits `prefix`.
  [[gnu::noinline]] void fill(const uint16_t* table, unsigned pair, unsigned depth,
                              unsigned prefix) {
    for (unsigned b = 0; b < 2; ++b) {
      const uint16_t e = table[pair + b];
      const unsigned bits = prefix | (b << depth);
      const unsigned used = depth + 1;
      if (e >= leaf_flag) {
        const unsigned symbol = e - leaf_flag;
        const auto kind = symbol < m11_end_symbol ? kind_literal : kind_symbol;
        for (unsigned i = bits; i < fast_size; i += 1u << used) {
          length[i] = static_cast<uint8_t>(kind | used);
          payload[i] = static_cast<uint16_t>(symbol);
        }
      } else if (used == fast_bits) {
        length[bits] = kind_long | fast_bits;
        payload[bits] = e;
      } else {
        fill(table, e, used, bits);
      }
    }
  }

  // Joins each literal with the one behind it where both fit in 12 bits.
  // Downwards, so that the entry for the second (at a smaller index) is
  // still a single literal.
  void pair_literals() {
    for (unsigned i = fast_size; i-- > 0;) {
      const unsigned first = length[i];
      if (first >= kind_literals || first == fast_bits) continue;
      const unsigned second = length[i >> first];
      if (second >= kind_literals || first + second > fast_bits) continue;
      length[i] = static_cast<uint8_t>(kind_literals | (first + second));
      payload[i] = static_cast<uint16_t>(payload[i] | payload[i >> first] << 8);
    }
  }
};

// Copies a match of `length` bytes from `distance` bytes back, inside the
// history buffer. It may write up to 15 bytes past the match (copy_slack);
// no step reads a byte that it or a later step writes, so the result is that
// of a byte-wise copy.
inline void copy_match(uint8_t* dst, size_t distance, size_t length) {
  const uint8_t* src = dst - distance;
  uint8_t* const end = dst + length;
  if (distance >= 16) {
    do {
      std::memcpy(dst, src, 16);
      dst += 16;
      src += 16;
    } while (dst < end);
  } else if (distance >= 8) {
    do {
      std::memcpy(dst, src, 8);
      dst += 8;
      src += 8;
    } while (dst < end);
  } else if (distance == 1) {
    const uint64_t v = *src * uint64_t{0x0101010101010101};
    do {
      std::memcpy(dst, &v, 8);
      dst += 8;
    } while (dst < end);
  } else {
    // 2 to 7: eight bytes one by one, then 8-byte steps from the nearest
    // multiple of the distance that is 8 or more back, which repeats the
    // same bytes.
    static constexpr uint8_t steps[8] = {0, 0, 8, 9, 8, 10, 12, 14};
    for (unsigned k = 0; k < 8; ++k) dst[k] = src[k];
    const size_t step = steps[distance];
    for (dst += 8; dst < end; dst += 8) std::memcpy(dst, dst - step, 8);
  }
}

// The hot fields the careful loop hands the fast loop and takes back: the
// input as the walk has taken it, the bits it holds, and the output position.
struct Locals {
  const uint8_t* in;
  uint32_t bits;   // next bit lowest, nothing above count
  unsigned count;  // at most 15 between codes
  uint8_t* out;
};

enum class FastStop : uint8_t {
  code_start,  // at the start of a code
  in_code,     // inside a long code; value: the current pair
  symbol,      // a decoded symbol for the careful loop; value: its table value
};

// The distance prefix in one lookup of 8 bits: P << 8 | its code length.
constexpr std::array<uint16_t, 256> make_prefix_entries() {
  std::array<uint16_t, 256> entries{};
  for (unsigned i = 0; i < 256; ++i) {
    const unsigned p = m11_prefix_lookup[i];
    entries[i] = static_cast<uint16_t>(p << 8 | m11_prefix_lengths[p]);
  }
  return entries;
}
constexpr std::array<uint16_t, 256> prefix_entries = make_prefix_entries();

// The fast loop. Entry: at the start of a code, no fill bits held, at least
// 8 bytes of input. Each pass starts with 56 or more bits in the buffer,
// refilled from 8 bytes that are there, and the table entry of its first
// code looked up: enough for two lookups of literals (up to four) and the
// next lookup, or one code of up to 12 bits and its distance (15 bits); a
// longer code refills while it is walked. The next entry is looked up before a
// literal is stored or a match copied, which keeps the stores out of the
// chain of lookups. It stops at a code start when fewer than 8 bytes are
// left past what it has read, inside a long code or before its distance
// when the input runs short there, and with the symbol decoded when the
// careful loop has to look at it: a literal into the last byte of space, a
// match that does not fit, the end. Output space is never the reason to
// leave early, so the careful loop runs only at the ends of the input
// chunks and the last codes of a call. Kept out of line: its loop gets the
// registers to itself, and the stub stays small.
[[gnu::noinline]] FastStop fast_loop(Locals& l, const uint8_t* const in_end, uint8_t* const out_end,
                                     const M11State& s, size_t out_position, unsigned& value) {
  const uint8_t* ip = l.in;
  const uint8_t* const in_last = in_end - 8;  // a refill reads 8 bytes from ip <= in_last
  uint64_t bb = l.bits;
  unsigned bc = l.count;
  unsigned held = l.count;  // the bits the careful loop's walk would hold
  uint8_t* op = l.out;
  // out_position at op, in one addition.
  const uintptr_t position_bias = out_position - reinterpret_cast<uintptr_t>(op);
  const uint8_t* const lengths = s.fast_length;
  const uint16_t* const payloads = s.fast_payload;
  const uint16_t* const table = s.code_table;
  FastStop stop = FastStop::code_start;

  // Tops up to 56-63 bits; bits above bc may already hold the same input bits.
  auto refill = [&] {
    bb |= load_le64(ip) << bc;
    ip += (63 - bc) >> 3;
    bc |= 56;
  };
  auto index = [&] { return static_cast<unsigned>(bb & (fast_size - 1)); };
  // Drops the bits of a fast entry; the walk takes 2 bytes each time it runs
  // dry, so it holds (held - bits) mod 16 after them (the kind is a multiple
  // of 64).
  auto take = [&](unsigned length) {
    bb >>= length & 63;
    bc -= length & 63;
    held = (held - length) & 15;
  };
  auto drop = [&](unsigned k) {
    bb >>= k;
    bc -= k;
  };

  refill();
  unsigned i = index();
  unsigned length = lengths[i];
  for (;;) {
    unsigned payload = payloads[i];
    if (length < kind_symbol) {
      // Up to four literals in two lookups; near the end of the space the
      // careful loop writes them, one by one.
      if (out_end - op <= 4) break;
      take(length);
      unsigned count = 1 + (length >> 6);
      i = index();
      length = lengths[i];
      op[0] = static_cast<uint8_t>(payload);
      op[1] = static_cast<uint8_t>(payload >> 8);
      op += count;
      if (length < kind_symbol) {
        payload = payloads[i];
        take(length);
        count = 1 + (length >> 6);
        i = index();  // 32 or more bits are held
        length = lengths[i];
        op[0] = static_cast<uint8_t>(payload);
        op[1] = static_cast<uint8_t>(payload >> 8);
        op += count;
      }
      if (ip > in_last) break;
      refill();
      continue;
    }
    take(length);
    unsigned symbol = payload;
    if (length >= kind_long) {
      // A code longer than 12 bits: the rest bit by bit.
      unsigned pair = payload;
      unsigned e;
      for (;;) {
        if (bc < 32) {
          if (ip > in_last) {
            value = pair;
            stop = FastStop::in_code;
            goto done;
          }
          refill();
        }
        e = table[pair + (bb & 1)];
        drop(1);
        held = (held - 1) & 15;
        if (e >= leaf_flag) break;
        pair = e;
      }
      symbol = e - leaf_flag;
      if (bc < 32) {
        if (ip > in_last) {
          value = e;
          stop = FastStop::symbol;
          goto done;
        }
        refill();
      }
      if (symbol < m11_end_symbol) {
        if (out_end - op <= 1) {
          value = e;
          stop = FastStop::symbol;
          break;
        }
        *op++ = static_cast<uint8_t>(symbol);
        if (ip > in_last) break;
        i = index();
        length = lengths[i];
        refill();
        continue;
      }
    }
    // The end symbol or a match; at least 15 bits are held past its code,
    // enough for a distance.
    const unsigned match_length = m11_match_length(symbol);
    if (symbol == m11_end_symbol || static_cast<size_t>(out_end - op) <= match_length) {
      value = leaf_flag + symbol;
      stop = FastStop::symbol;
      break;
    }
    // The walk takes a byte for the prefix's 8-bit look-ahead and one for
    // the low bits when it holds fewer bits than they need.
    held += held < m11_longest_prefix ? 8 : 0;
    const unsigned pe = prefix_entries[bb & 0xFFu];
    drop(pe & 63);
    held -= pe & 63;
    const unsigned nb = m11_low_bit_count(position_bias + reinterpret_cast<uintptr_t>(op));
    held += held < nb ? 8 : 0;
    const size_t distance = (size_t{pe >> 8} << nb) + (bb & ((1u << nb) - 1)) + 1;
    drop(nb);
    held -= nb;
    i = index();  // 17 or more bits are held
    length = lengths[i];
    copy_match(op, distance, match_length);
    op += match_length;
    if (ip > in_last) break;
    refill();
  }
done:
  // bc >= held here; the bytes read past the walk's are given back.
  l.in = ip - (bc - held) / 8;
  l.bits = static_cast<uint32_t>(bb) & ((1u << held) - 1);
  l.count = held;
  l.out = op;
  return stop;
}

}  // namespace

void m11_init(void* state, uint8_t* fast_area) {
  auto& s = *static_cast<M11State*>(state);
  s.resume_point = mode_count_low;
  s.bit_count = 0;
  s.resume_count = 0;
  s.entry_count = 0;
  s.position = m11_start_position;
  s.history = fast_area;
}

uint8_t m11_decode(const uint8_t* input, uint16_t& in_count, uint8_t* output, uint16_t& out_count,
                   void* state, uint8_t final) {
  auto& s = *static_cast<M11State*>(state);
  const uint8_t* in = input;
  const uint8_t* const in_end = input + in_count;
  // This call's output goes into the history from out_start on and is
  // copied to output at the end; none until the codes begin.
  const size_t space = out_count < max_call_output ? out_count : max_call_output;
  uint8_t* out_start = nullptr;
  uint8_t* out = nullptr;
  uint8_t* out_end = nullptr;

  uint16_t n = s.entry_count;
  // A resume point m11_init did not set up ends the member (the default case).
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

  // Makes room for this call's output behind the history at `at` (and for
  // a whole match, should a caller offer less than the 256 bytes it must).
  auto open_history = [&](size_t at) {
    const size_t room = space > m11_max_match + 1 ? space : m11_max_match + 1;
    if (at < m11_window_size) at = m11_window_size;
    if (at + room + copy_slack > m11_fast_bytes) {
      std::memmove(s.history, s.history + at - m11_window_size, m11_window_size);
      at = m11_window_size;
    }
    out_start = s.history + at;
    out = out_start;
    out_end = out_start + space;
  };
  // The output position (60 + bytes produced) at out, for the low bit count.
  auto out_position = [&] { return size_t{s.position} + static_cast<size_t>(out - out_start); };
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
    open_history(s.history_at);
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
        {
          FastTable fast{s.fast_length, s.fast_payload};
          fast.fill(s.code_table, n - 2u, 0, 0);
          fast.pair_literals();
        }
        std::memset(s.history, m11_window_fill, m11_window_size);
        open_history(m11_window_size);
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
        if (out == out_end) goto leave;  // no space at all: below what callers must offer
        pair = n - 2u;
        if (fill == 0 && in_end - in >= 8) {
          Locals l{in, bits, count, out};
          unsigned value = 0;
          const FastStop stop = fast_loop(l, in_end, out_end, s, out_position(), value);
          in = l.in;
          bits = l.bits;
          count = l.count;
          out = l.out;
          if (stop == FastStop::symbol) {
            e = value;
            mode = mode_symbol;
            break;
          }
          if (stop == FastStop::in_code) pair = value;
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
          *out++ = static_cast<uint8_t>(symbol);
          mode = mode_code_start;
          if (out == out_end) goto leave;
          break;
        }
        if (symbol == m11_end_symbol) goto end_member;
        length = m11_match_length(symbol);
        mode = mode_match_space;
      }
        [[fallthrough]];
      case mode_match_space:
        // One byte of space stays free behind a match.
        if (static_cast<size_t>(out_end - out) <= length) goto leave;
        mode = mode_prefix;
        [[fallthrough]];
      case mode_prefix:
        if (count < m11_longest_prefix && !pull_distance_byte()) goto leave;
        prefix = m11_prefix_lookup[bits & 0xFFu];
        drop(m11_prefix_lengths[prefix]);
        nb = m11_low_bit_count(out_position());
        mode = mode_low_bits;
        [[fallthrough]];
      case mode_low_bits: {
        if (count < nb && !pull_distance_byte()) goto leave;
        const size_t distance = (static_cast<size_t>(prefix) << nb) + (bits & ((1u << nb) - 1)) + 1;
        drop(nb);
        copy_match(out, distance, length);
        out += length;
        mode = mode_code_start;
        break;
      }
      default:  // a state that m11_init did not set up
        goto end_member;
    }
  }

end_member:
  done = 1;
leave:
  // Out of input while the table is read: with final set the member ends.
  if (final && mode <= mode_entries) done = 1;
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
      s.history_at = static_cast<uint16_t>(out - s.history);
    }
  }
  in_count = static_cast<uint16_t>(in - input);
  out_count = static_cast<uint16_t>(out - out_start);
  if (out_count != 0) std::memcpy(output, out_start, out_count);
  {
    const uint32_t p = static_cast<uint32_t>(s.position) + out_count;
    s.position = p > 0xFFFFu ? uint16_t{0xFFFF} : static_cast<uint16_t>(p);
  }
  return done;
}

}  // namespace sfx
