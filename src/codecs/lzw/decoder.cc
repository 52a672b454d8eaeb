// Methods 8 and 9 decoder. The careful loop, one switch over the modes,
// resumable at any input or output byte, reads the codes in groups from the
// caller's input and keeps the prefix/suffix tables in LzwState. Every
// decoded string is also written into a history in the fast-path memory,
// and each table entry records where its string stands there and how long
// it is, so that a code is decoded by one short copy out of the history
// instead of a walk along its prefix chain: an entry is the previous string,
// whose place the decoder knows, and one byte more, which follows it. The
// fast loop does that for code after code while input, history room and
// output space are known to suffice; the careful loop handles the ends of
// the buffers, clears, the run-length stage's escapes, and the strings the
// history cannot give: those that slid out of it and those of damaged data,
// which are walked exactly as the tables say, so that every stream decodes
// as the tables define it.
#include "codecs/lzw/decoder.h"

#include <cstddef>
#include <cstring>

#include "format/lzw_format.h"
#include "format/run_expander.h"
#include "util/coding.h"

namespace sfx {
namespace {

using lzw_layout::carry_size;
using lzw_layout::hist_start;
using lzw_layout::slide_at;
using lzw_layout::stack_size;

// read_pos is kept between calls as an offset; this bit marks an offset
// into carry rather than into the next call's input.
constexpr uint32_t read_pos_in_carry = 0x80000000u;

// Where a call goes on. The first four are the resume points a call stores
// in LzwState::mode; the others are steps within a call.
//   code -> string -> output -> group -> extract -> code is the path of every
//   code; output <-> run, group -> carry -> extract. The fast loop takes
//   over at code and hands back string, output or run.
enum Mode : uint16_t {
  mode_code = 0,     // o: a code read (at the start: the clear code), not yet decoded
  mode_output = 1,   // o: stack_depth decoded bytes owed to the output
  mode_run = 2,      // o: a run of the run-length stage owed (method 8)
  mode_carry = 3,    // i: carry holds the first bytes of a group
  mode_string = 4,   // the code read becomes its string in the history
  mode_group = 5,    // a new group begins when the current one is used up
  mode_extract = 6,  // the next code is read from the current group
};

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

inline uint16_t get_prefix(const uint8_t* prefix, unsigned code) {
  return load_le16(prefix + 2 * code);
}

inline void set_prefix(uint8_t* prefix, unsigned code, uint16_t v) {
  store_le16(prefix + 2 * code, v);
}

constexpr uint32_t literal_meta(unsigned c) { return 1 | (c == run_escape_byte ? meta_escape : 0); }

// The meta of the entry that a string of meta `prev` followed by byte c
// defines: trusted only when the previous string was.
inline uint32_t extended_meta(uint32_t prev, unsigned c) {
  return prev == 0 ? 0 : (prev + 1) | (c == run_escape_byte ? meta_escape : 0);
}

// True when meta, under mask, names a string the history can give.
inline bool copyable(uint32_t meta, uint32_t mask) { return (meta & mask) - 1 < longest_string; }

// The width bits at bit (shift) of p, least significant bit first. Touches
// only the bytes that hold those bits.
inline unsigned read_code(const uint8_t* p, unsigned shift, unsigned width) {
  uint32_t v = p[0] | (static_cast<uint32_t>(p[1]) << 8);
  if (shift + width > 16) v |= static_cast<uint32_t>(p[2]) << 16;
  return (v >> shift) & ((1u << width) - 1);
}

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

// One call's working copy of the scalar state and of its buffers, which the
// careful loop and the fast loop share; stored back at the call's one exit.
struct Locals {
  const uint8_t* read_pos;  // byte that holds the next code's first bit
  const uint8_t* next_group;
  bool in_carry;         // the current group is in carry
  unsigned remaining;    // the caller's input from the current group's start on
  unsigned group_input;  // bytes of the caller's input the current group took
  unsigned bit_offset;
  int group_bits;
  unsigned width;
  unsigned max_code;
  unsigned code;  // read, not yet decoded
  unsigned old_code;
  unsigned last_char;
  unsigned next_code;
  uint32_t write;      // hist_write
  uint32_t prev_pos;   // where the string of old_code was written
  uint32_t prev_meta;  // its meta, or 0
  unsigned pending;    // bytes before write still owed to the output
  uint8_t* out;        // where the next output byte goes
  unsigned space;      // output space left
  RunExpander rle;
};

// The call resumes at `mode`, with `input` its new input: the references
// into the last call's input now point into this one.
Locals load(const LzwState& s, Mode mode, const uint8_t* input, uint16_t in_count, uint8_t* output,
            uint16_t out_count) {
  Locals l;
  l.read_pos = input;
  l.next_group = input;
  l.in_carry = false;
  if (mode != mode_carry) {
    const uint32_t rp = s.read_pos;
    l.in_carry = (rp & read_pos_in_carry) != 0;
    l.read_pos = l.in_carry ? s.carry + (rp & 0xFF) : input + (rp & 0xFFFF);
    l.next_group = input + (s.next_group & 0xFFFF);
  }
  l.remaining = in_count;
  l.group_input = s.group_input;
  l.bit_offset = s.bit_offset;
  l.group_bits = s.group_bits;
  l.width = s.code_width;
  l.max_code = s.max_code;
  l.code = s.code;
  l.old_code = s.old_code;
  l.last_char = s.last_char & 0xFF;
  l.next_code = s.next_code;
  l.write = s.hist_write;
  l.prev_pos = s.prev_pos;
  l.prev_meta = s.prev_meta;
  l.pending = s.stack_depth;
  l.out = output;
  l.space = out_count;
  l.rle.rle_last = s.rle_last;
  l.rle.rle_pending = s.rle_pending;
  l.rle.rle_escape = s.rle_escape;
  return l;
}

// The next call resumes at `mode` with its input starting at next_input,
// where this call's unconsumed input does.
void store(LzwState& s, const Locals& l, Mode mode, const uint8_t* next_input) {
  if (mode != mode_carry) {
    s.read_pos = l.in_carry ? read_pos_in_carry | static_cast<uint32_t>(l.read_pos - s.carry)
                            : static_cast<uint32_t>(l.read_pos - next_input);
    s.next_group = static_cast<uint32_t>(l.next_group - next_input);
  }
  s.group_input = static_cast<uint16_t>(l.group_input);
  s.bit_offset = static_cast<uint16_t>(l.bit_offset);
  s.group_bits = static_cast<int16_t>(l.group_bits);
  s.code_width = static_cast<uint16_t>(l.width);
  s.max_code = static_cast<uint16_t>(l.max_code);
  s.code = static_cast<uint16_t>(l.code);
  s.old_code = static_cast<uint16_t>(l.old_code);
  s.last_char = static_cast<uint16_t>(l.last_char);
  s.next_code = static_cast<uint16_t>(l.next_code);
  s.hist_write = l.write;
  s.prev_pos = l.prev_pos;
  s.prev_meta = l.prev_meta;
  s.stack_depth = static_cast<uint16_t>(l.pending);
  s.rle_last = l.rle.rle_last;
  s.rle_pending = l.rle.rle_pending;
  s.rle_escape = l.rle.rle_escape;
  s.mode = mode;
}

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

}  // namespace

// The careful loop below runs a few codes a call and hands the rest to the
// fast loop: it is built for size, which costs the bench nothing measurable
// and keeps the stub within its size (GCC's attribute; other compilers build
// it as the rest).
#if defined(__GNUC__) && !defined(__clang__)
#define SFX_LZW_FOR_SIZE __attribute__((optimize("Os")))
#else
#define SFX_LZW_FOR_SIZE
#endif

[[gnu::cold]] void lzw_init(void* state, uint8_t* fast, uint16_t width_max, uint8_t run_flag) {
  auto* s = static_cast<LzwState*>(state);
  if (width_max > lzw_widest) width_max = lzw_widest;  // the driver rejects these
  s->stack_depth = 0;
  s->last_char = 0;
  s->code = lzw_clear_code;  // the first step is a clear
  s->old_code = 0;
  s->rle_last = 0;
  s->run_flag = run_flag ? 1 : 0;
  s->rle_pending = 0;
  s->rle_escape = 0;
  s->code_width = lzw_first_width;
  s->max_code = lzw_max_code_after_clear;
  s->code_limit = static_cast<uint16_t>(1u << width_max);
  s->bit_offset = 0;
  s->group_input = 0;
  s->mode = mode_code;  // the clear code's
  s->read_pos = 0;
  s->next_group = 0;
  s->width_max = width_max;
  for (unsigned c = 0; c < 256; ++c) {
    set_prefix(s->prefix, c, 0);
    s->suffix[c] = static_cast<uint8_t>(c);
  }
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
  auto* s = static_cast<LzwState*>(state);
  auto* const f = reinterpret_cast<LzwFast*>(s->fast);
  uint8_t* const prefix = s->prefix;
  uint8_t* const suffix = s->suffix;
  uint8_t* const stack_end = s->stack + stack_size;
  uint8_t* const carry = s->carry;
  uint8_t* const bytes = f->bytes;
  LzwEntry* const entry = f->entry;
  const uint8_t* const in_end = input + in_count;
  const bool run_flag = s->run_flag != 0;
  const unsigned code_limit = s->code_limit;

  // A resume point lzw_init did not set up ends the member (the default case).
  auto mode = static_cast<Mode>(s->mode > mode_carry ? 0xFF : s->mode);
  Locals l = load(*s, mode, input, in_count, output, out_count);

  for (;;) {
    switch (mode) {
      case mode_code:
        // The fast loop takes the code on when it can; else its string is
        // made here.
        if (l.space == 0) goto leave;
        if (l.code != lzw_clear_code) {
          if (l.write >= slide_at) slide(*f, l);
          if (!l.in_carry && in_end - (l.next_group - l.group_input) >= 16 && l.prev_meta != 0) {
            mode =
                run_flag ? fast_loop<true>(l, *s, *f, in_end) : fast_loop<false>(l, *s, *f, in_end);
            l.remaining = static_cast<unsigned>(in_end - (l.next_group - l.group_input));
            break;
          }
        }
        [[fallthrough]];

      case mode_string: {
        if (l.code == lzw_clear_code) {
          for (unsigned b = 0; b < 256; ++b) set_prefix(prefix, b, 0);
          l.next_code = lzw_entry_after_clear;
          l.group_bits = 0;
          l.width = lzw_first_width;
          l.max_code = lzw_max_code_after_clear;
          l.prev_meta = 0;  // entry 256, defined next, stands for nothing
          mode = mode_group;
          break;
        }
        const unsigned incode = l.code;
        const unsigned next_code = l.next_code;
        uint8_t* const dst = bytes + l.write;
        unsigned len;
        uint32_t meta = 0;  // of the string written, when the history may stand for it
        if (incode < next_code && copyable(entry_meta(entry[incode]), meta_length)) {
          meta = entry_meta(entry[incode]);
          len = meta & meta_length;
          copy_string(dst, bytes + entry_pos(entry[incode]), len);
        } else if (incode == next_code && next_code < code_limit &&
                   copyable(extended_meta(l.prev_meta, 0), meta_length)) {
          // KwKwK from a trusted previous string.
          meta = extended_meta(l.prev_meta, 0);
          len = meta & meta_length;
          copy_string(dst, bytes + l.prev_pos, len);
          dst[len - 1] = dst[0];
        } else {
          // Walk the chain as the tables define it. The string stands in the
          // history for the entry only when every entry on the way has been
          // defined since the last clear.
          unsigned code = incode;
          bool defined = true;
          uint8_t* sp = stack_end;
          if (code >= next_code) {
            // KwKwK, or damaged data: the previous string and last_char.
            *--sp = static_cast<uint8_t>(l.last_char);
            code = l.old_code;
            defined = false;
            if (code >= next_code) goto end_member;  // cannot be decoded
          }
          while (code >= 256) {
            // Only damaged data walks off the table or overfills the stack.
            if (code >= lzw_table_size || sp == s->stack + 1) goto end_member;
            if (code >= next_code) defined = false;
            *--sp = suffix[code];
            code = get_prefix(prefix, code);
          }
          *--sp = suffix[code];
          len = static_cast<unsigned>(stack_end - sp);
          std::memcpy(dst, sp, len);
          if (defined)
            meta = len | (std::memchr(sp, run_escape_byte, len) != nullptr ? meta_escape : 0);
        }
        l.last_char = dst[0];
        if (next_code < code_limit) {
          set_prefix(prefix, next_code, static_cast<uint16_t>(l.old_code));
          suffix[next_code] = static_cast<uint8_t>(l.last_char);
          entry[next_code] = make_entry(l.prev_pos, extended_meta(l.prev_meta, l.last_char));
          ++l.next_code;
          if (l.next_code > l.max_code) {
            l.group_bits = 0;  // a new width starts a new group
            ++l.width;
            l.max_code = lzw_max_code(l.width, s->width_max);
          }
        }
        if (meta != 0 && incode >= 256) entry[incode] = make_entry(l.write, meta);
        l.prev_pos = l.write;
        l.prev_meta = meta;
        l.old_code = incode;
        l.write += len;
        l.pending = len;
      }
        [[fallthrough]];

      case mode_output:
        if (!run_flag) {
          pass_plain(l, bytes + l.write - l.pending, false);
        } else {
          pass_runs(l, bytes + l.write - l.pending);
          if (l.rle.rle_pending > 0) {
            mode = mode_run;
            goto leave;
          }
        }
        if (l.pending > 0) {
          mode = mode_output;
          goto leave;
        }
        [[fallthrough]];

      case mode_group:
        if (static_cast<int>(l.bit_offset) >= l.group_bits) {
          // Begin a new group: at next_group, in the caller's input.
          l.read_pos = l.next_group;
          l.in_carry = false;
          l.remaining -= l.group_input;
          unsigned g = l.width;
          if (l.remaining < l.width) {
            if (final) {
              if (l.remaining < 2) goto end_member;  // 0 or 1 byte left: the end
              g = l.remaining;                       // a short last group
            } else {
              if (l.remaining > 0) std::memcpy(carry, l.read_pos, l.remaining);
              s->carry_count = static_cast<uint16_t>(l.remaining);
              l.remaining = 0;  // counted as consumed
              mode = mode_carry;
              goto leave;
            }
          }
          l.next_group = l.read_pos + g;
          l.group_input = g;
          l.bit_offset = 0;
          l.group_bits = static_cast<int>(8 * g - l.width + 1);
        }
        [[fallthrough]];

      case mode_extract: {
        const unsigned shift = l.bit_offset & 7;
        l.code = read_code(l.read_pos, shift, l.width);
        l.read_pos += (shift + l.width) >> 3;
        l.bit_offset += l.width;
        mode = mode_code;
        break;
      }

      case mode_run: {
        uint16_t free = static_cast<uint16_t>(l.space);
        run_drain(l.rle, l.out, free);
        l.space = free;
        if (l.rle.rle_pending > 0) goto leave;
        mode = mode_output;
        break;
      }

      case mode_carry: {
        unsigned have = s->carry_count;
        const unsigned need = l.width - have;
        unsigned g = l.width;
        if (need > l.remaining) {
          if (l.remaining > 0) std::memcpy(carry + have, input, l.remaining);
          have += l.remaining;
          s->carry_count = static_cast<uint16_t>(have);
          l.group_input = l.remaining;
          l.next_group = input + l.remaining;
          if (!final) {
            l.remaining = 0;
            goto leave;
          }
          if (have < 2) goto end_member;  // a last group too short for a code
          g = have;
        } else {
          std::memcpy(carry + have, input, need);
          l.next_group = input + need;
          l.group_input = need;
        }
        l.read_pos = carry;
        l.in_carry = true;
        l.bit_offset = 0;
        l.group_bits = static_cast<int>(8 * g - l.width + 1);
        mode = mode_extract;
        break;
      }

      default:  // a state that lzw_init did not set up
        goto end_member;
    }
  }

end_member:
  // The member is complete (or cannot be decoded further): all input counts
  // as consumed and the state is not stored.
  out_count = static_cast<uint16_t>(l.out - output);
  return 1;

leave:
  // The next call's input starts where this call's unconsumed input does: at
  // the current group, or at this input when the group is in carry.
  store(*s, l, mode, input + (in_count - l.remaining));
  in_count = static_cast<uint16_t>(in_count - l.remaining);
  out_count = static_cast<uint16_t>(l.out - output);
  return 0;
}

}  // namespace sfx
