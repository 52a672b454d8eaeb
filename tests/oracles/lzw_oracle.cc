// The methods 8 and 9 oracle. Codes are read least significant bit first
// from groups of `width` bytes (a shorter last group holds the codes that
// fit whole, a last 0 or 1 byte none); a clear and every new width move on
// to the next group. A code is the string of an entry: codes below 256 the
// byte itself, the others an earlier string and one byte more.
#include "oracles/lzw_oracle.h"

#include <algorithm>
#include <vector>

#include "format/lzw_format.h"
#include "oracles/run_rule.h"

namespace sfx::oracle {
namespace {

// The decoders build a string on a stack of this many bytes; a longer one
// (a loop in the prefix chains of damaged data) ends the member.
constexpr size_t longest_string = 8192;

unsigned bits_at(std::span<const uint8_t> data, size_t bit, unsigned count) {
  unsigned v = 0;
  for (unsigned j = 0; j < count; ++j, ++bit) v |= ((data[bit / 8] >> (bit % 8)) & 1u) << j;
  return v;
}

}  // namespace

Output lzw(std::span<const uint8_t> data, unsigned width_max, bool run_stage, size_t limit) {
  width_max = std::min(width_max, lzw_widest);
  const unsigned code_limit = 1u << width_max;  // entries are defined only below it
  std::vector<uint16_t> prefix(lzw_table_size);
  std::vector<uint8_t> suffix(lzw_table_size);
  for (unsigned c = 0; c < 256; ++c) suffix[c] = static_cast<uint8_t>(c);

  unsigned width = 0, max_code = 0, next_code = 0;
  size_t group = 0, next_group = 0;  // byte offsets of the current group and the next
  unsigned bit_offset = 0;           // of the next code in the group
  unsigned group_bits = 0;           // codes start below this; 0 moves on to the next group
  const auto clear = [&] {
    width = lzw_first_width;
    max_code = lzw_max_code_after_clear;
    next_code = lzw_entry_after_clear;
    group_bits = 0;
  };
  // The start is a clear. old_code and last_char before the first code are
  // the decoders' choice, 0: only damaged data (a first code above 255)
  // reads them. So is the run-length stage's first last literal.
  clear();
  unsigned old_code = 0, last_char = 0;
  RunRule run;

  std::vector<uint8_t> string;  // the current string, last byte first
  Output r;
  for (;;) {
    if (r.bytes.size() >= limit) {
      r.end = End::limit;
      return r;
    }
    if (bit_offset >= group_bits) {
      const size_t left = data.size() - next_group;
      if (left < 2) {  // no code fits: the data ends
        r.used = data.size();
        return r;
      }
      const unsigned g = static_cast<unsigned>(std::min<size_t>(left, width));
      group = next_group;
      next_group += g;
      bit_offset = 0;
      group_bits = 8 * g - width + 1;
    }
    unsigned code = bits_at(data, 8 * group + bit_offset, width);
    bit_offset += width;
    r.used = group + (bit_offset + 7) / 8;

    if (code == lzw_clear_code) {
      clear();
      continue;
    }
    const unsigned incode = code;
    string.clear();
    if (code >= next_code) {
      // A code not defined yet is the previous string and that string's
      // first byte (right for the code being defined now, KwKwK).
      string.push_back(static_cast<uint8_t>(last_char));
      code = old_code;
      if (code >= next_code) return r;  // nothing to fall back on: the end
    }
    while (code >= 256) {
      if (string.size() == longest_string - 1) return r;
      if (code >= next_code) {
        r.end = End::unspecified;
        return r;
      }
      string.push_back(suffix[code]);
      code = prefix[code];
    }
    string.push_back(static_cast<uint8_t>(code));
    last_char = string.back();

    if (next_code < code_limit) {
      prefix[next_code] = static_cast<uint16_t>(old_code);
      suffix[next_code] = static_cast<uint8_t>(last_char);
      ++next_code;
      if (next_code > max_code) {
        ++width;
        max_code = width == width_max ? code_limit : (1u << width) - 1;
        group_bits = 0;
      }
    }
    old_code = incode;

    for (auto b = string.rbegin(); b != string.rend(); ++b) {
      if (run_stage)
        run.put(*b, r.bytes);
      else
        r.bytes.push_back(*b);
    }
  }
}

}  // namespace sfx::oracle
