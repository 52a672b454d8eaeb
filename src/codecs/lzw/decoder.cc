// Methods 8 and 9 decoder. A careful state machine, resumable at any input
// or output byte, reads the codes in groups from the caller's input and
// keeps the prefix/suffix tables in LzwState. Every decoded string is also
// written into a history in the fast-path memory, and each table entry
// records where its string stands there and how long it is, so that a code
// is decoded by one short copy out of the history instead of a walk along
// its prefix chain: an entry is the previous string, whose place the
// decoder knows, and one byte more, which follows it. The fast loop does that for code after code
// while input, history room and output space are known to suffice; the
// careful loop handles the ends of the buffers, clears, the run-length
// stage's escapes, and the strings the history cannot give: those that slid
// out of it and those of damaged data, which are walked exactly as the
// tables say, so that every stream decodes as the tables define it.
#include "codecs/lzw/decoder.h"

#include <cstddef>
#include <cstring>

#include "format/lzw_format.h"
#include "format/run_expander.h"

namespace sfx {
namespace {

constexpr uint16_t stack_size = 8192;
constexpr uint16_t carry_size = lzw_group_bytes(lzw_widest);  // one group of the widest code

// read_pos is kept between calls as an offset; this bit marks an offset
// into carry rather than into the next call's input.
constexpr uint32_t read_pos_in_carry = 0x80000000u;

// Where the next call goes on.
enum Resume : uint16_t {
  resume_start = 0,   // nothing read yet
  resume_output = 1,  // decoded bytes are still owed to the output
  resume_run = 2,     // a run of the run-length stage is owed (method 8)
  resume_carry = 3,   // carry holds the first bytes of a group; needs input
  resume_code = 4,    // a code has been read and waits for output space
};

// Byte layout fixed by the format's memory plan up to width_max: packed, in
// this order. The two references are 32-bit offsets (see read_pos_in_carry):
// the caller's buffer may move between calls only as far as the protocol
// allows. The fast path's fields follow.
struct [[gnu::packed]] LzwState {
  uint16_t stack_depth;  // decoded bytes not yet passed to the output
  uint16_t last_char;
  uint16_t code;
  uint16_t old_code;
  uint16_t rle_last;
  uint8_t run_flag;
  uint16_t rle_pending;
  uint16_t rle_escape;
  uint16_t code_width;
  uint16_t max_code;
  uint16_t code_limit;
  int16_t group_bits;
  uint16_t bit_offset;
  uint16_t next_code;
  uint16_t group_input;
  uint32_t read_pos;
  uint32_t next_group;
  uint16_t resume;
  uint8_t prefix[2 * lzw_table_size];  // 16-bit entries, host byte order, unaligned
  uint8_t suffix[lzw_table_size];
  uint8_t stack[stack_size];  // a walked chain, filled from the end
  uint8_t carry[carry_size];
  uint16_t carry_count;
  uint16_t width_max;
  uint8_t* fast;        // the LzwFast of this member
  uint32_t hist_write;  // offset in LzwFast::bytes where the next decoded byte goes
  uint32_t prev_pos;    // where the string of old_code was written
  uint32_t prev_meta;   // and its meta (below), or 0
};
static_assert(sizeof(LzwState) == lzw_state_bytes, "LzwState layout");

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

// bytes: the single-byte strings at offsets 0 to 255 (and slack for the
// 16-byte moves that read past them), then the history. A string goes in
// at hist_write while hist_write is below slide_at, which leaves room for
// the longest string and a move's overrun.
constexpr uint32_t hist_start = 320;
constexpr uint32_t slide_at = hist_start + lzw_history_bytes;
// Kept when the history slides: far more than any string, so the previous
// string is always there.
constexpr uint32_t history_keep = lzw_history_bytes / 2;

struct LzwFast {
  LzwEntry entry[lzw_table_size];
  uint8_t bytes[slide_at + longest_string + 64];
};
static_assert(sizeof(LzwFast) == lzw_fast_bytes, "LzwFast layout");
static_assert(history_keep > longest_string, "the previous string survives a slide");

inline uint16_t get_prefix(const uint8_t* prefix, unsigned code) {
  uint16_t v;
  std::memcpy(&v, prefix + 2 * code, 2);
  return v;
}

inline void set_prefix(uint8_t* prefix, unsigned code, uint16_t v) {
  std::memcpy(prefix + 2 * code, &v, 2);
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

inline uint32_t load_le32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  return v;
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

// The variables the careful loop and the fast loop share.
struct Cursor {
  const uint8_t* read_pos;  // byte that holds the next code's first bit
  const uint8_t* next_group;
  unsigned group_input;  // bytes of the caller's input the current group took
  unsigned bit_offset;
  int group_bits;
  unsigned width;
  unsigned max_code;
  unsigned code;  // read, not yet processed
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

// The careful loop's steps. Dispatch -> Process -> Output -> NextCode ->
// Extract -> Dispatch is the path of every code; Run and Carry rejoin it,
// and the fast loop takes over at Dispatch and hands back to Process,
// Output or Run. Dispatch stops when the output space is used up (o:),
// Output when it fills inside the owed bytes or a run (o:), NextCode when
// the input ends inside a group (i:) or the data ends.
enum Mode {
  mode_dispatch,
  mode_process,
  mode_output,
  mode_run,
  mode_next_code,
  mode_carry,
  mode_extract
};

// Passes the c.pending owed bytes at p through the run-length stage while
// output space lasts; stops after a byte that leaves a run owed.
void pass_runs(Cursor& c, const uint8_t* p) {
  RunExpander& rle = c.rle;
  uint16_t free = static_cast<uint16_t>(c.space);
  while (c.pending > 0 && free > 0) {
    if (rle.rle_escape == 0) {
      // Up to the next 0x90 the bytes pass as they are. The strings here
      // are mostly short: a look at each byte beats a call.
      const unsigned n = c.pending < free ? c.pending : free;
      unsigned plain = 0;
      if (n > 32) {
        const auto* escape = static_cast<const uint8_t*>(std::memchr(p, run_escape_byte, n));
        plain = escape != nullptr ? static_cast<unsigned>(escape - p) : n;
      } else {
        while (plain < n && p[plain] != run_escape_byte) ++plain;
      }
      if (plain > 0) {
        copy_out(c.out, p, plain, free);
        rle.rle_last = p[plain - 1];
        c.out += plain;
        p += plain;
        free = static_cast<uint16_t>(free - plain);
        c.pending -= plain;
        continue;
      }
    }
    run_put(rle, *p++, c.out, free);
    --c.pending;
    if (rle.rle_pending > 0) break;
  }
  c.space = free;
}

// Passes up to c.space of the c.pending owed bytes at p to the output as
// they are: method 9's output step, and method 8's where no 0x90 and no
// escape can be among them.
void pass_plain(Cursor& c, const uint8_t* p, bool run_flag) {
  const unsigned n = c.pending < c.space ? c.pending : c.space;
  copy_out(c.out, p, n, c.space);
  if (run_flag && n > 0) c.rle.rle_last = p[n - 1];
  c.out += n;
  c.space -= n;
  c.pending -= n;
}

// Slides the history: the newest history_keep bytes move to its start, and
// the entries follow them or, when their string is gone, lose their meta.
[[gnu::cold]] void slide(LzwFast& f, Cursor& c) {
  const uint32_t from = c.write - history_keep;
  const uint32_t shift = from - hist_start;
  std::memmove(f.bytes + hist_start, f.bytes + from, history_keep);
  for (unsigned e = 256; e < c.next_code; ++e) {
    LzwEntry& x = f.entry[e];
    x = entry_pos(x) >= from ? x - (static_cast<uint64_t>(shift) << 32) : 0;
  }
  if (c.prev_pos >= from) {
    c.prev_pos -= shift;
  } else {
    c.prev_pos = hist_start;
    c.prev_meta = 0;
  }
  c.write -= shift;
}

// Decodes codes into the history, from the code read in c.code, while
//   - every group read lies in the caller's input with at least 16 bytes
//     from its start to in_end, so a 4-byte load for any of its codes stays
//     inside the input (the caller checks this for the current group);
//   - c.write stays below limit: at most slide_at, and at most where the
//     output space ends when the bytes decoded since the last flush pass as
//     they are, so that the output takes every string begun, as the careful
//     loop would have passed them one by one;
//   - the code's string can be copied: an entry below next_code, or the
//     string of a code equal to next_code, with a trusted meta.
// The caller also makes sure that the previous string is trusted
// (c.prev_meta is not 0), and so is every string here: each new entry is
// the previous string one byte longer. The strings go to the output in
// bulk; for method 8 a string with a 0x90 in it, and one behind an escape,
// go through the run-length stage on their own, after the bulk before them.
// Returns the careful loop's next step: Process for a code read that the
// fast loop cannot decode, else Output or Run for what is still owed. One
// copy for each method: method 9's loop has no run-length stage at all.
template <bool run_flag>
[[gnu::noinline]] Mode decode_fast(Cursor& c, LzwState& s, LzwFast& f, const uint8_t* in_end) {
  // The tables are reached through f and s themselves: fewer registers.
  const unsigned code_limit = s.code_limit;
  const uint8_t* const last_group = in_end - 16;  // the last place a group may begin
  // Method 8 stops the bulk at strings with a 0x90 (meta_escape), and at
  // every string while an escape waits for its count (mask 0).
  const uint32_t run_mask = c.rle.rle_escape ? 0 : ~uint32_t{0};
  uint32_t mask = run_flag ? run_mask : meta_length;

  const uint8_t* next_group = c.next_group;
  const uint8_t* group = next_group - c.group_input;
  unsigned bit_offset = c.bit_offset;
  int group_bits = c.group_bits;
  unsigned width = c.width;
  unsigned code_mask = (1u << width) - 1;
  unsigned max_code = c.max_code;
  // Until next_code passes `event` the width stays and entries are defined.
  unsigned event = max_code < code_limit ? max_code : code_limit;
  unsigned code = c.code;
  unsigned old_code = c.old_code;
  unsigned next_code = c.next_code;
  const uint32_t start = c.write;
  uint32_t write = start;
  uint32_t flushed = start;  // the bulk not yet passed on starts here
  uint32_t limit = start + c.space < slide_at ? start + c.space : slide_at;
  LzwEntry prev = make_entry(c.prev_pos, c.prev_meta);  // where and what the last string is

  Mode next = mode_output;
  for (;;) {
    LzwEntry e;
    if (code < next_code) {
      e = f.entry[code];
    } else if (code == next_code && next_code < code_limit) {
      e = prev + entry_one_longer;  // KwKwK: the previous string and its own first byte
    } else {
      next = mode_process;
      break;
    }
    const uint32_t meta = entry_meta(e);
    bool runs = false;  // the run-length stage must see this string
    if (!copyable(meta, mask)) {
      if (!run_flag || !copyable(meta, meta_length)) {
        next = mode_process;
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
      c.pending = write - len - flushed;
      pass_plain(c, f.bytes + flushed, true);
      c.pending = len;
      pass_runs(c, dst);
      flushed = write;
      if (c.rle.rle_pending > 0) {
        next = mode_run;
        break;
      }
      if (c.pending > 0) break;  // the space is used up inside the string
      limit = write + c.space < slide_at ? write + c.space : slide_at;
      mask = c.rle.rle_escape ? 0 : ~uint32_t{0};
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

  if (flushed != write) {
    // The bulk since the last flush: all of it when the loop stopped before
    // a string, else as much as the space takes.
    c.pending = write - flushed;
    pass_plain(c, f.bytes + flushed, run_flag);
  }
  c.read_pos = group + (bit_offset >> 3);
  c.next_group = next_group;
  c.group_input = static_cast<unsigned>(next_group - group);
  c.bit_offset = bit_offset;
  c.group_bits = group_bits;
  c.width = width;
  c.max_code = max_code;
  c.code = code;
  c.old_code = old_code;
  c.next_code = next_code;
  c.write = write;
  c.prev_pos = entry_pos(prev);
  c.prev_meta = entry_meta(prev);
  if (write != start) c.last_char = f.bytes[c.prev_pos];
  return next;
}

}  // namespace

uint16_t lzw_state_size() { return sizeof(LzwState); }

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
  s->resume = resume_start;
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

uint8_t lzw_decode(const uint8_t* input, uint16_t& in_count, uint8_t* output, uint16_t& out_count,
                   void* state, uint8_t final) {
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

  // Local copy of the scalar head.
  Cursor c;
  c.pending = s->stack_depth;
  c.last_char = s->last_char & 0xFF;
  c.code = s->code;
  c.old_code = s->old_code;
  c.rle.rle_last = s->rle_last;
  c.rle.rle_pending = s->rle_pending;
  c.rle.rle_escape = s->rle_escape;
  c.width = s->code_width;
  c.max_code = s->max_code;
  c.group_bits = s->group_bits;
  c.bit_offset = s->bit_offset;
  c.next_code = s->next_code;
  c.group_input = s->group_input;
  c.read_pos = input;
  c.next_group = input;
  c.write = s->hist_write;
  c.prev_pos = s->prev_pos;
  c.prev_meta = s->prev_meta;
  c.out = output;
  c.space = out_count;
  bool in_carry = false;  // the current group is in carry
  uint16_t resume = s->resume;
  if (resume == resume_output || resume == resume_run || resume == resume_code) {
    const uint32_t rp = s->read_pos;
    in_carry = (rp & read_pos_in_carry) != 0;
    c.read_pos = in_carry ? carry + (rp & 0xFF) : input + (rp & 0xFFFF);
    c.next_group = input + (s->next_group & 0xFFFF);
  }

  unsigned remaining = in_count;  // input from the current group's start
  bool done = false;

  Mode mode = mode_dispatch;
  switch (resume) {
    case resume_output: mode = mode_output; break;
    case resume_run: mode = mode_run; break;
    case resume_carry: mode = mode_carry; break;
    default: mode = mode_dispatch; break;  // start (code is the clear) or a code read
  }

  for (;;) {
    switch (mode) {
      case mode_dispatch:
        if (c.space == 0) {
          resume = resume_code;
          goto leave;
        }
        if (c.code != lzw_clear_code) {
          if (c.write >= slide_at) slide(*f, c);
          if (!in_carry && in_end - (c.next_group - c.group_input) >= 16 && c.prev_meta != 0) {
            mode = run_flag ? decode_fast<true>(c, *s, *f, in_end)
                            : decode_fast<false>(c, *s, *f, in_end);
            remaining = static_cast<unsigned>(in_end - (c.next_group - c.group_input));
            break;
          }
        }
        [[fallthrough]];

      case mode_process: {
        if (c.code == lzw_clear_code) {
          for (unsigned b = 0; b < 256; ++b) set_prefix(prefix, b, 0);
          c.next_code = lzw_entry_after_clear;
          c.group_bits = 0;
          c.width = lzw_first_width;
          c.max_code = lzw_max_code_after_clear;
          c.prev_meta = 0;  // entry 256, defined next, stands for nothing
          mode = mode_next_code;
          break;
        }
        const unsigned incode = c.code;
        const unsigned next_code = c.next_code;
        uint8_t* const dst = bytes + c.write;
        unsigned len;
        uint32_t meta = 0;  // of the string written, when the history may stand for it
        if (incode < next_code && copyable(entry_meta(entry[incode]), meta_length)) {
          meta = entry_meta(entry[incode]);
          len = meta & meta_length;
          copy_string(dst, bytes + entry_pos(entry[incode]), len);
        } else if (incode == next_code && next_code < code_limit &&
                   copyable(extended_meta(c.prev_meta, 0), meta_length)) {
          // KwKwK from a trusted previous string.
          meta = extended_meta(c.prev_meta, 0);
          len = meta & meta_length;
          copy_string(dst, bytes + c.prev_pos, len);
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
            *--sp = static_cast<uint8_t>(c.last_char);
            code = c.old_code;
            defined = false;
            if (code >= next_code) {  // cannot be decoded
              done = true;
              goto leave;
            }
          }
          while (code >= 256) {
            // Only damaged data walks off the table or overfills the stack.
            if (code >= lzw_table_size || sp == s->stack + 1) {
              done = true;
              goto leave;
            }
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
        c.last_char = dst[0];
        if (next_code < code_limit) {
          set_prefix(prefix, next_code, static_cast<uint16_t>(c.old_code));
          suffix[next_code] = static_cast<uint8_t>(c.last_char);
          entry[next_code] = make_entry(c.prev_pos, extended_meta(c.prev_meta, c.last_char));
          ++c.next_code;
          if (c.next_code > c.max_code) {
            c.group_bits = 0;  // a new width starts a new group
            ++c.width;
            c.max_code = lzw_max_code(c.width, s->width_max);
          }
        }
        if (meta != 0 && incode >= 256) entry[incode] = make_entry(c.write, meta);
        c.prev_pos = c.write;
        c.prev_meta = meta;
        c.old_code = incode;
        c.write += len;
        c.pending = len;
      }
        [[fallthrough]];

      case mode_output:
        if (!run_flag) {
          pass_plain(c, bytes + c.write - c.pending, false);
        } else {
          pass_runs(c, bytes + c.write - c.pending);
          if (c.rle.rle_pending > 0) {
            resume = resume_run;
            goto leave;
          }
        }
        if (c.pending > 0) {
          resume = resume_output;
          goto leave;
        }
        [[fallthrough]];

      case mode_next_code:
        if (static_cast<int>(c.bit_offset) >= c.group_bits) {
          // Begin a new group: at next_group, in the caller's input.
          c.read_pos = c.next_group;
          in_carry = false;
          remaining -= c.group_input;
          unsigned g = c.width;
          if (remaining < c.width) {
            if (final) {
              if (remaining < 2) {  // 0 or 1 byte left: the end
                done = true;
                goto leave;
              }
              g = remaining;  // a short last group
            } else {
              if (remaining > 0) std::memcpy(carry, c.read_pos, remaining);
              s->carry_count = static_cast<uint16_t>(remaining);
              remaining = 0;  // counted as consumed
              resume = resume_carry;
              goto leave;
            }
          }
          c.next_group = c.read_pos + g;
          c.group_input = g;
          c.bit_offset = 0;
          c.group_bits = static_cast<int>(8 * g - c.width + 1);
        }
        [[fallthrough]];

      case mode_extract: {
        const unsigned shift = c.bit_offset & 7;
        c.code = read_code(c.read_pos, shift, c.width);
        c.read_pos += (shift + c.width) >> 3;
        c.bit_offset += c.width;
        mode = mode_dispatch;
        break;
      }

      case mode_run: {
        uint16_t free = static_cast<uint16_t>(c.space);
        run_drain(c.rle, c.out, free);
        c.space = free;
        if (c.rle.rle_pending > 0) {
          resume = resume_run;
          goto leave;
        }
        mode = mode_output;
        break;
      }

      case mode_carry: {
        unsigned have = s->carry_count;
        const unsigned need = c.width - have;
        unsigned g = c.width;
        if (need > remaining) {
          if (remaining > 0) std::memcpy(carry + have, input, remaining);
          have += remaining;
          s->carry_count = static_cast<uint16_t>(have);
          c.group_input = remaining;
          c.next_group = input + remaining;
          if (!final) {
            remaining = 0;
            resume = resume_carry;
            goto leave;
          }
          if (have < 2) {  // a last group too short for a code
            done = true;
            goto leave;
          }
          g = have;
        } else {
          std::memcpy(carry + have, input, need);
          c.next_group = input + need;
          c.group_input = need;
        }
        c.read_pos = carry;
        in_carry = true;
        c.bit_offset = 0;
        c.group_bits = static_cast<int>(8 * g - c.width + 1);
        mode = mode_extract;
        break;
      }
    }
  }

leave:
  out_count = static_cast<uint16_t>(c.out - output);
  if (done) {
    // The member is complete (or cannot be decoded further): all input
    // counts as consumed and the state is not stored.
    return 1;
  }
  {
    // The next call's input starts where this call's unconsumed input does:
    // at the current group, or at this input when the group is in carry.
    const uint8_t* const next_input = input + (in_count - remaining);
    s->stack_depth = static_cast<uint16_t>(c.pending);
    s->last_char = static_cast<uint16_t>(c.last_char);
    s->code = static_cast<uint16_t>(c.code);
    s->old_code = static_cast<uint16_t>(c.old_code);
    s->rle_last = c.rle.rle_last;
    s->rle_pending = c.rle.rle_pending;
    s->rle_escape = c.rle.rle_escape;
    s->code_width = static_cast<uint16_t>(c.width);
    s->max_code = static_cast<uint16_t>(c.max_code);
    s->group_bits = static_cast<int16_t>(c.group_bits);
    s->bit_offset = static_cast<uint16_t>(c.bit_offset);
    s->next_code = static_cast<uint16_t>(c.next_code);
    s->group_input = static_cast<uint16_t>(c.group_input);
    if (resume != resume_carry) {
      s->read_pos = in_carry ? read_pos_in_carry | static_cast<uint32_t>(c.read_pos - carry)
                             : static_cast<uint32_t>(c.read_pos - next_input);
      s->next_group = static_cast<uint32_t>(c.next_group - next_input);
    }
    s->resume = resume;
    s->hist_write = c.write;
    s->prev_pos = c.prev_pos;
    s->prev_meta = c.prev_meta;
    in_count = static_cast<uint16_t>(in_count - remaining);
    return 0;
  }
}

}  // namespace sfx
