// Method 11 decoder: reads the member's code table, then decodes its codes
// (literals, the end symbol, matches with fixed-code distances) into a
// history of its own. This file holds the fast loop, its lookup tables and
// FastHistory, over which the shared careful loop (codecs/m11/careful_loop.h)
// runs the call: the careful loop takes the edges of the buffers, the fast
// loop the rest.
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

#include "codecs/m11/careful_loop.h"
#include "format/m11_format.h"
#include "util/coding.h"

namespace sfx {
namespace {

using m11_careful::leaf_flag;

using m11_layout::fast_bits;
using m11_layout::fast_size;

// The history buffer: the 8192 bytes of history, then the output of the
// calls since the last slide. A match copy may write up to 15 bytes past
// its end.
constexpr size_t copy_slack = 32;
constexpr size_t max_call_output = m11_fast_bytes - m11_window_size - copy_slack;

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

// The fast decoder's history: a linear buffer in the fast area, this call's
// output behind it, copied out at the end; the codes run in the fast loop
// where they can.
struct FastHistory {
  static constexpr bool has_fast_loop = true;
  M11State& s;
  // This call's output space, at most what the history buffer holds behind
  // the window: a call may return less than it was offered.
  size_t space;
  uint8_t* start = nullptr;
  uint8_t* out = nullptr;
  uint8_t* end = nullptr;

  FastHistory(M11State& state, uint8_t*, uint16_t out_count)
      : s(state), space(out_count < max_call_output ? out_count : max_call_output) {}

  // Makes room for this call's output behind the history at `at` (and for
  // a whole match, should a caller offer less than the 256 bytes it must).
  void open(size_t at) {
    const size_t room = space > m11_max_match + 1 ? space : m11_max_match + 1;
    if (at < m11_window_size) at = m11_window_size;
    if (at + room + copy_slack > m11_fast_bytes) {
      std::memmove(s.history, s.history + at - m11_window_size, m11_window_size);
      at = m11_window_size;
    }
    start = s.history + at;
    out = start;
    end = start + space;
  }
  void resume() { open(s.history_at); }
  void begin() {
    FastTable fast{s.fast_length, s.fast_payload};
    fast.fill(s.code_table, s.entry_count - 2u, 0, 0);
    fast.pair_literals();
    std::memset(s.history, m11_window_fill, m11_window_size);
    open(m11_window_size);
  }
  bool run_fast(const uint8_t*& in, const uint8_t* in_end, uint32_t& bits, unsigned& count,
                unsigned& pair, unsigned& e) {
    Locals l{in, bits, count, out};
    unsigned value = 0;
    const size_t position = size_t{s.position} + static_cast<size_t>(out - start);
    const FastStop stop = fast_loop(l, in_end, end, s, position, value);
    in = l.in;
    bits = l.bits;
    count = l.count;
    out = l.out;
    if (stop == FastStop::symbol) {
      e = value;
      return true;
    }
    if (stop == FastStop::in_code) pair = value;
    return false;
  }
  void copy(size_t distance, unsigned length) {
    copy_match(out, distance, length);
    out += length;
  }
  void keep() { s.history_at = static_cast<uint16_t>(out - s.history); }
  void deliver(uint8_t* output, uint16_t written) {
    if (written != 0) std::memcpy(output, start, written);
  }
};

}  // namespace

void m11_init(void* state, uint8_t* fast_area) {
  auto& s = *static_cast<M11State*>(state);
  m11_careful::start_member(s);
  s.history = fast_area;
}

uint8_t m11_decode(const uint8_t* input, uint16_t& in_count, uint8_t* output, uint16_t& out_count,
                   void* state, uint8_t final) {
  return m11_careful::decode<FastHistory>(input, in_count, output, out_count,
                                          *static_cast<M11State*>(state), final);
}

}  // namespace sfx
