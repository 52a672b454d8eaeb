// Methods 8 and 9 decoder: the careful loop (careful_loop.h) over a side
// that keeps a history of the decoded bytes in the fast-path memory, and
// the fast loop. Each table entry records where its string stands in the
// history and how long it is, so that a code is decoded by one short copy
// out of the history instead of a walk along its prefix chain: an entry is
// the previous string, whose place the decoder knows, and one byte more,
// which follows it. The fast loop does that for code after code while
// input, history room and output space are known to suffice; the careful
// loop handles the ends of the buffers, clears, the run-length stage's
// escapes, and the strings the history cannot give: those that slid out of
// it and those of damaged data, which are walked exactly as the tables say,
// so that every stream decodes as the tables define it.
#include "codecs/lzw/decoder.h"

#include <cstddef>
#include <cstring>

#include "codecs/lzw/careful_loop.h"
#include "format/lzw_format.h"
#include "format/run_expander.h"
#include "util/coding.h"

namespace sfx {
namespace {

using lzw_layout::hist_start;
using lzw_layout::slide_at;
using lzw_layout::stack_size;

using lzw_careful::Mode;
using lzw_careful::mode_output;
using lzw_careful::mode_run;
using lzw_careful::mode_string;
using lzw_careful::set_prefix;

// An entry's meta: the length of its string, with meta_escape set when the
// string holds a 0x90 (the run-length stage's escape). 0 when the history
// cannot stand for the string: it slid out, or damaged data made the
// entry's prefix chain depend on entries not yet defined. A string is only
// copied when its length is at most longest_string, the most a chain walk
// decodes; a longer chain ends the member.
constexpr uint32_t meta_length = 0xFFFF;
constexpr uint32_t meta_escape = 1u << 16;
constexpr uint32_t longest_string = stack_size;

// An entry: its meta in the low 32 bits, and in the high 32 the offset in
// LzwFast::bytes where its string stands (where it was first written, or
// where a walk wrote it again after it slid out).
using LzwEntry = uint64_t;
constexpr LzwEntry make_entry(uint32_t pos, uint32_t meta) {
  return static_cast<uint64_t>(pos) << 32 | meta;
}
constexpr uint32_t entry_pos(LzwEntry e) { return static_cast<uint32_t>(e >> 32); }
constexpr uint32_t entry_meta(LzwEntry e) { return static_cast<uint32_t>(e); }
constexpr LzwEntry entry_one_longer = 1;

// Kept when the history slides: far more than any string, so the previous
// string is always there.
constexpr uint32_t history_keep = lzw_layout::history_bytes / 2;
static_assert(history_keep > longest_string, "the previous string survives a slide");
static_assert(sizeof(LzwFast::entry[0]) == sizeof(LzwEntry));

constexpr uint32_t literal_meta(unsigned c) { return 1 | (c == run_escape_byte ? meta_escape : 0); }

// The meta of the entry that a string of meta `prev` followed by byte c
// defines: trusted only when the previous string was.
inline uint32_t extended_meta(uint32_t prev, unsigned c) {
  return prev == 0 ? 0 : (prev + 1) | (c == run_escape_byte ? meta_escape : 0);
}

// True when meta, under mask, names a string the history can give.
inline bool copyable(uint32_t meta, uint32_t mask) { return (meta & mask) - 1 < longest_string; }

inline void move16(uint8_t* dst, const uint8_t* src) {
  uint8_t t[16];
  std::memcpy(t, src, 16);
  std::memcpy(dst, t, 16);
}

// Writes the len bytes at src to dst in 16-byte moves, reading and writing
// up to 15 bytes past them. dst is the history's write end and the string
// lies behind it, so no move overwrites a byte that a later one needs.
inline void copy_string(uint8_t* dst, const uint8_t* src, unsigned len) {
  move16(dst, src);
  for (unsigned i = 16; i < len; i += 16) move16(dst + i, src + i);
}

// Copies n bytes to the output, whose space holds `space` of them: one
// 16-byte move when it takes that much, else a call.
inline void copy_out(uint8_t* out, const uint8_t* p, unsigned n, unsigned space) {
  if (n <= 16 && space >= 16)
    move16(out, p);
  else
    std::memcpy(out, p, n);
}

// One call's working copy of the scalar state, which the careful loop and
// the fast loop share, and the fast side's own fields.
struct Locals : lzw_careful::Locals {
  uint32_t write;      // hist_write
  uint32_t prev_pos;   // where the string of old_code was written
  uint32_t prev_meta;  // its meta, or 0
};

// Passes the l.pending owed bytes at p through the run-length stage while
// output space lasts; stops after a byte that leaves a run owed.
void pass_runs(Locals& l, const uint8_t* p) {
  RunExpander& rle = l.rle;
  uint16_t free = static_cast<uint16_t>(l.space);
  while (l.pending > 0 && free > 0) {
    if (rle.rle_escape == 0) {
      // Up to the next 0x90 the bytes pass as they are. The strings here
      // are mostly short: a look at each byte beats a call.
      const unsigned n = l.pending < free ? l.pending : free;
      unsigned plain = 0;
      if (n > 32) {
        const auto* escape = static_cast<const uint8_t*>(std::memchr(p, run_escape_byte, n));
        plain = escape != nullptr ? static_cast<unsigned>(escape - p) : n;
      } else {
        while (plain < n && p[plain] != run_escape_byte) ++plain;
      }
      if (plain > 0) {
        copy_out(l.out, p, plain, free);
        rle.rle_last = p[plain - 1];
        l.out += plain;
        p += plain;
        free = static_cast<uint16_t>(free - plain);
        l.pending -= plain;
        continue;
      }
    }
    run_put(rle, *p++, l.out, free);
    --l.pending;
    if (rle.rle_pending > 0) break;
  }
  l.space = free;
}

// Passes up to l.space of the l.pending owed bytes at p to the output as
// they are: method 9's output step, and method 8's where no 0x90 and no
// escape can be among them.
void pass_plain(Locals& l, const uint8_t* p, bool run_flag) {
  const unsigned n = l.pending < l.space ? l.pending : l.space;
  copy_out(l.out, p, n, l.space);
  if (run_flag && n > 0) l.rle.rle_last = p[n - 1];
  l.out += n;
  l.space -= n;
  l.pending -= n;
}

// Slides the history: the newest history_keep bytes move to its start, and
// the entries follow them or, when their string is gone, lose their meta.
[[gnu::cold]] void slide(LzwFast& f, Locals& l) {
  const uint32_t from = l.write - history_keep;
  const uint32_t shift = from - hist_start;
  std::memmove(f.bytes + hist_start, f.bytes + from, history_keep);
  for (unsigned e = 256; e < l.next_code; ++e) {
    LzwEntry& x = f.entry[e];
    x = entry_pos(x) >= from ? x - (static_cast<uint64_t>(shift) << 32) : 0;
  }
  if (l.prev_pos >= from) {
    l.prev_pos -= shift;
  } else {
    l.prev_pos = hist_start;
    l.prev_meta = 0;
  }
  l.write -= shift;
}

// What copy_codes works on: the fast loop's values, copied in and out.
struct FullRun {
  unsigned code;  // read, not yet decoded
  uint32_t write;
  uint32_t limit;
  uint32_t mask;
  const uint8_t* group;
  const uint8_t* next_group;
  const uint8_t* last_group;
  unsigned bit_offset;
  int group_bits;
  unsigned width, code_mask;
  unsigned old_code;
  LzwEntry prev;
};

// The fast loop's codes while the table is full: until a clear no entry is
// defined and the width stays, so a code is its copy alone, and the loop
// holds only what that needs. Returns true at a code the copy cannot take
// (the clear, a string the history lost, one for the run-length stage),
// which the fast loop goes on with, false where the fast loop stops: at
// its limit, or at the end of the input it may read.
[[gnu::noinline]] bool copy_codes(LzwFast& f, FullRun& run) {
  FullRun r = run;
  uint32_t meta = entry_meta(r.prev);  // the last string copied, and where it went
  uint32_t last_write = entry_pos(r.prev);
  bool more = true;
  for (;;) {
    const LzwEntry e = f.entry[r.code];
    if (!copyable(entry_meta(e), r.mask)) break;
    meta = entry_meta(e);
    const unsigned len = meta & meta_length;
    copy_string(f.bytes + r.write, f.bytes + entry_pos(e), len);
    r.old_code = r.code;
    last_write = r.write;
    r.write += len;
    if (r.write >= r.limit) {
      more = false;
      break;
    }
    if (static_cast<int>(r.bit_offset) >= r.group_bits) {
      if (r.next_group > r.last_group) {
        more = false;
        break;
      }
      r.group = r.next_group;
      r.next_group += r.width;
      r.bit_offset = 0;
      r.group_bits = static_cast<int>(7 * r.width + 1);
    }
    r.code = (load_le32(r.group + (r.bit_offset >> 3)) >> (r.bit_offset & 7)) & r.code_mask;
    r.bit_offset += r.width;
  }
  r.prev = make_entry(last_write, meta);
  run = r;
  return more;
}

// The fast loop: decodes codes into the history, from the code read in
// l.code on, while
//   - every group read lies in the caller's input with at least 16 bytes
//     from its start to in_end, so a 4-byte load for any of its codes stays
//     inside the input (the caller checks this for the current group);
//   - l.write stays below limit: at most slide_at, and at most where the
//     output space ends when the bytes decoded since the last flush pass as
//     they are, so that the output takes every string begun, as the careful
//     loop would have passed them one by one;
//   - the code's string can be copied: an entry below next_code, or the
//     string of a code equal to next_code, with a trusted meta.
// The caller also makes sure that the previous string is trusted
// (l.prev_meta is not 0), and so is every string here: each new entry is
// the previous string one byte longer. The strings go to the output in
// bulk; for method 8 a string with a 0x90 in it, and one behind an escape,
// go through the run-length stage on their own, after the bulk before them.
// Returns the careful loop's next step: string for a code read that the
// fast loop cannot decode, else output or run for what is still owed. One
// copy for each method: method 9's loop has no run-length stage at all.
template <bool run_flag>
[[gnu::noinline]] Mode fast_loop(Locals& l, LzwState& s, LzwFast& f, const uint8_t* in_end) {
  // The tables are reached through f and s themselves: fewer registers.
  const unsigned code_limit = s.code_limit;
  const uint8_t* const last_group = in_end - 16;  // the last place a group may begin
  // Method 8 stops the bulk at strings with a 0x90 (meta_escape), and at
  // every string while an escape waits for its count (mask 0).
  const uint32_t run_mask = l.rle.rle_escape ? 0 : ~uint32_t{0};
  uint32_t mask = run_flag ? run_mask : meta_length;

  const uint8_t* next_group = l.next_group;
  const uint8_t* group = next_group - l.group_input;
  unsigned bit_offset = l.bit_offset;
  int group_bits = l.group_bits;
  unsigned width = l.width;
  unsigned code_mask = (1u << width) - 1;
  unsigned max_code = l.max_code;
  // Until next_code passes `event` the width stays and entries are defined.
  unsigned event = max_code < code_limit ? max_code : code_limit;
  unsigned code = l.code;
  unsigned old_code = l.old_code;
  unsigned next_code = l.next_code;
  const uint32_t start = l.write;
  uint32_t write = start;
  uint32_t flushed = start;  // the bulk not yet passed on starts here
  uint32_t limit = start + l.space < slide_at ? start + l.space : slide_at;
  LzwEntry prev = make_entry(l.prev_pos, l.prev_meta);  // where and what the last string is

  Mode next = mode_output;
  for (;;) {
    // The table is full: until a clear no entry is defined and the width
    // stays, so a code is its copy alone; every code read is below
    // next_code unless width_max is below the first width.
    if (next_code >= code_limit && code_mask < code_limit) {
      FullRun r{code,       write,      limit, mask,      group,    next_group, last_group,
                bit_offset, group_bits, width, code_mask, old_code, prev};
      const bool more = copy_codes(f, r);
      code = r.code;
      write = r.write;
      group = r.group;
      next_group = r.next_group;
      bit_offset = r.bit_offset;
      group_bits = r.group_bits;
      old_code = r.old_code;
      prev = r.prev;
      if (!more) goto leave;
    }
    LzwEntry e;
    if (code < next_code) {
      e = f.entry[code];
    } else if (code == next_code && next_code < code_limit) {
      e = prev + entry_one_longer;  // KwKwK: the previous string and its own first byte
    } else {
      next = mode_string;
      break;
    }
    const uint32_t meta = entry_meta(e);
    bool runs = false;  // the run-length stage must see this string
    if (!copyable(meta, mask)) {
      if (!run_flag || !copyable(meta, meta_length)) {
        next = mode_string;
        break;
      }
      runs = true;
    }
    const unsigned len = meta & meta_length;
    uint8_t* const dst = f.bytes + write;
    copy_string(dst, f.bytes + entry_pos(e), len);
    if (code == next_code) dst[len - 1] = dst[0];
    const unsigned defined = next_code;
    if (next_code < code_limit) {
      set_prefix(s.prefix, next_code, static_cast<uint16_t>(old_code));
      s.suffix[next_code] = dst[0];
      f.entry[next_code] = prev + entry_one_longer;
      if (++next_code > event) {
        if (next_code > max_code) {
          group_bits = 0;  // a new width starts a new group
          ++width;
          code_mask = (1u << width) - 1;
          max_code = lzw_max_code(width, s.width_max);
        }
        event = max_code < code_limit ? max_code : code_limit;
      }
    }
    prev = make_entry(write, meta);
    old_code = code;
    write += len;
    if (runs) {
      // The new entry ends with this string's first byte: a 0x90 there is
      // the only one it can hold that the previous string's meta does not
      // tell (elsewhere no 0x90 reaches here, and method 9 never asks).
      if (next_code != defined && dst[0] == run_escape_byte) f.entry[defined] |= meta_escape;
      // The bulk before the string fits the space (write - len < limit).
      l.pending = write - len - flushed;
      pass_plain(l, f.bytes + flushed, true);
      l.pending = len;
      pass_runs(l, dst);
      flushed = write;
      if (l.rle.rle_pending > 0) {
        next = mode_run;
        break;
      }
      if (l.pending > 0) break;  // the space is used up inside the string
      limit = write + l.space < slide_at ? write + l.space : slide_at;
      mask = l.rle.rle_escape ? 0 : ~uint32_t{0};
    }
    if (write >= limit) break;
    if (static_cast<int>(bit_offset) >= group_bits) {
      if (next_group > last_group) break;
      group = next_group;
      next_group += width;
      bit_offset = 0;
      group_bits = static_cast<int>(7 * width + 1);
    }
    code = (load_le32(group + (bit_offset >> 3)) >> (bit_offset & 7)) & code_mask;
    bit_offset += width;
  }

leave:
  if (flushed != write) {
    // The bulk since the last flush: all of it when the loop stopped before
    // a string, else as much as the space takes.
    l.pending = write - flushed;
    pass_plain(l, f.bytes + flushed, run_flag);
  }
  l.read_pos = group + (bit_offset >> 3);
  l.next_group = next_group;
  l.group_input = static_cast<unsigned>(next_group - group);
  l.bit_offset = bit_offset;
  l.group_bits = group_bits;
  l.width = width;
  l.max_code = max_code;
  l.code = code;
  l.old_code = old_code;
  l.next_code = next_code;
  l.write = write;
  l.prev_pos = entry_pos(prev);
  l.prev_meta = entry_meta(prev);
  if (write != start) l.last_char = f.bytes[l.prev_pos];
  return next;
}

// The careful loop's side: every string is made in the history, by a copy
// when its entry can stand for it, else by a walk copied there; the
// entries follow where each string stands.
struct HistorySide {
  using Locals = sfx::Locals;
  LzwState& s;
  LzwFast& f;
  const uint8_t* in_end;
  uint32_t meta;  // of the string made, when the history may stand for it, else 0

  void load(const LzwState& st, Locals& l) {
    l.write = st.hist_write;
    l.prev_pos = st.prev_pos;
    l.prev_meta = st.prev_meta;
  }
  void store(LzwState& st, const Locals& l) {
    st.hist_write = l.write;
    st.prev_pos = l.prev_pos;
    st.prev_meta = l.prev_meta;
  }

  // The fast loop takes the code on when it can.
  bool fast(Locals& l, bool run_flag, Mode& mode) {
    if (l.write >= slide_at) slide(f, l);
    if (l.in_carry || in_end - (l.next_group - l.group_input) < 16 || l.prev_meta == 0)
      return false;
    mode = run_flag ? fast_loop<true>(l, s, f, in_end) : fast_loop<false>(l, s, f, in_end);
    l.remaining = static_cast<unsigned>(in_end - (l.next_group - l.group_input));
    return true;
  }

  void clear(Locals& l) { l.prev_meta = 0; }  // entry 256, defined next, stands for nothing

  const uint8_t* copy(const Locals& l, unsigned code, unsigned code_limit, unsigned& len) {
    uint8_t* const dst = f.bytes + l.write;
    if (code < l.next_code && copyable(entry_meta(f.entry[code]), meta_length)) {
      meta = entry_meta(f.entry[code]);
      len = meta & meta_length;
      copy_string(dst, f.bytes + entry_pos(f.entry[code]), len);
      return dst;
    }
    if (code == l.next_code && l.next_code < code_limit &&
        copyable(extended_meta(l.prev_meta, 0), meta_length)) {
      // KwKwK from a trusted previous string.
      meta = extended_meta(l.prev_meta, 0);
      len = meta & meta_length;
      copy_string(dst, f.bytes + l.prev_pos, len);
      dst[len - 1] = dst[0];
      return dst;
    }
    return nullptr;
  }

  // The history stands for a walked string only when every entry on the
  // way has been defined since the last clear.
  const uint8_t* walked(const Locals& l, const uint8_t* sp, unsigned len, bool defined) {
    uint8_t* const dst = f.bytes + l.write;
    std::memcpy(dst, sp, len);
    meta = defined ? len | (std::memchr(sp, run_escape_byte, len) != nullptr ? meta_escape : 0) : 0;
    return dst;
  }

  void define(Locals& l) {
    f.entry[l.next_code] = make_entry(l.prev_pos, extended_meta(l.prev_meta, l.last_char));
  }

  void decoded(Locals& l, unsigned code, unsigned len) {
    if (meta != 0 && code >= 256) f.entry[code] = make_entry(l.write, meta);
    l.prev_pos = l.write;
    l.prev_meta = meta;
    l.write += len;
  }

  void output(Locals& l, bool run_flag) {
    const uint8_t* const p = f.bytes + l.write - l.pending;
    if (!run_flag)
      pass_plain(l, p, false);
    else
      pass_runs(l, p);
  }
};

}  // namespace

// The careful loop, built into lzw_decode below, runs a few codes a call
// and hands the rest to the fast loop: it is built for size, which costs
// the bench nothing measurable and keeps the stub within its size (GCC's
// attribute; other compilers build it as the rest).
#if defined(__GNUC__) && !defined(__clang__)
#define SFX_LZW_FOR_SIZE __attribute__((optimize("Os")))
#else
#define SFX_LZW_FOR_SIZE
#endif

[[gnu::cold]] void lzw_init(void* state, uint8_t* fast, uint16_t width_max, uint8_t run_flag) {
  auto* s = static_cast<LzwState*>(state);
  lzw_careful::init_state(*s, width_max, run_flag);
  s->fast = fast;
  s->hist_write = hist_start;
  s->prev_pos = hist_start;
  s->prev_meta = 0;
  auto* f = reinterpret_cast<LzwFast*>(fast);
  for (unsigned c = 0; c < 256; ++c) {
    f->bytes[c] = static_cast<uint8_t>(c);
    f->entry[c] = make_entry(c, literal_meta(c));
  }
}

SFX_LZW_FOR_SIZE uint8_t lzw_decode(const uint8_t* input, uint16_t& in_count, uint8_t* output,
                                    uint16_t& out_count, void* state, uint8_t final) {
  auto& s = *static_cast<LzwState*>(state);
  HistorySide side{s, *reinterpret_cast<LzwFast*>(s.fast), input + in_count, 0};
  return lzw_careful::decode(side, input, in_count, output, out_count, s, final);
}

}  // namespace sfx
