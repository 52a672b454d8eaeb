// The match finder. Each position becomes the root of the tree of its 4-byte
// hash; the walk that re-sorts the older positions below it meets those that
// share the longest prefixes with it, so one walk both inserts and finds
// (after the binary-tree match finders of the best deflate encoders). A walk
// stops after `max_depth` nodes or at a match of `nice_length`; the
// positions such a match covers are inserted but not searched: each lists
// the rest of the match alone, which lets the parse end it anywhere (where
// only some lengths have a symbol, a long match goes in pieces). A table of
// the newest position of each 3-byte string gives the nearest match of 3,
// where the caller asks for them.
#include "codecs/m11/encoder_matches.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "util/coding.h"

namespace sfx::m11 {
namespace {

constexpr unsigned max_depth = 24;
constexpr unsigned nice_length = 96;
constexpr unsigned max_listed = 32;  // matches at one position, at most
constexpr int32_t none = -(1 << 30);
// Of the initial spaces only the last 64 are ever in reach.
constexpr size_t spaces_in_reach = 64 + 8;

unsigned match_length(const uint8_t* a, const uint8_t* b, unsigned len, unsigned max_len) {
  while (len + 8 <= max_len) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a + len, 8);
    std::memcpy(&y, b + len, 8);
    if (x != y) {
      const uint64_t diff = x ^ y;
      const unsigned bit = std::endian::native == std::endian::little
                               ? static_cast<unsigned>(std::countr_zero(diff))
                               : static_cast<unsigned>(std::countl_zero(diff));
      return len + bit / 8;
    }
    len += 8;
  }
  while (len < max_len && a[len] == b[len]) ++len;
  return len;
}

// The finder's memory, kept by each thread from one stretch to the next.
struct Scratch {
  std::vector<uint8_t> buf;
  std::vector<int32_t> head;
  std::vector<int32_t> head3;
  std::vector<int32_t> child;
};
thread_local Scratch scratch;

template <typename T>
T* at_least(std::vector<T>& v, size_t n) {
  if (v.size() < n) v.resize(n);
  return v.data();
}

class BinaryTrees {
 public:
  // Over the bytes of buf from 0 to `positions`; with `threes`, the
  // nearest 3-byte match is listed too.
  BinaryTrees(const uint8_t* buf, size_t positions, bool threes) : buf_(buf), threes_(threes) {
    const unsigned bits = std::clamp<unsigned>(std::bit_width(positions), 8, 15);
    shift_ = 32 - bits;
    head_ = at_least(scratch.head, size_t{1} << bits);
    std::fill_n(head_, size_t{1} << bits, none);
    const unsigned bits3 = threes ? std::min(bits, 14u) : 1;
    shift3_ = 32 - bits3;
    head3_ = at_least(scratch.head3, size_t{1} << bits3);
    std::fill_n(head3_, size_t{1} << bits3, none);
    // A node's children live in a ring that holds every position in reach;
    // they are set when the node is inserted, before any walk reads them.
    const size_t ring = std::bit_ceil(std::min(positions, m11_window_size * 2));
    mask_ = static_cast<int32_t>(ring - 1);
    child_ = at_least(scratch.child, 2 * ring);
  }

  // Inserts position `cur`, whose next max_len bytes (4 at least) are the
  // input's, and with `found` lists its matches within `limit`, each longer
  // than the one before; returns their number.
  unsigned advance(int32_t cur, unsigned max_len, unsigned limit, Match* found) {
    const uint8_t* in = buf_ + cur;
    const int32_t cutoff = cur - static_cast<int32_t>(m11_window_size);
    const uint32_t word = load_le32(in);
    // The next position's table entries, fetched while this one is walked.
    const uint32_t next = load_le32(in + 1);
    __builtin_prefetch(&head_[(next * 0x9E3779B1u) >> shift_]);
    if (threes_) __builtin_prefetch(&head3_[((next & 0xFFFFFFu) * 0x9E3779B1u) >> shift3_]);
    unsigned count = 0;
    unsigned best = m11_min_match - 1;
    if (threes_) {  // the nearest: the newest position of those 3 bytes
      int32_t& head3 = head3_[((word & 0xFFFFFFu) * 0x9E3779B1u) >> shift3_];
      const int32_t three = head3;
      head3 = cur;
      if (found != nullptr && three >= cutoff && static_cast<unsigned>(cur - three) <= limit &&
          ((load_le32(buf_ + three) ^ word) & 0xFFFFFFu) == 0) {
        found[count++] = {m11_min_match, 0, static_cast<uint16_t>(cur - three)};
        best = m11_min_match;
      }
    }
    int32_t& head = head_[(word * 0x9E3779B1u) >> shift_];
    int32_t node = head;
    head = cur;
    int32_t* pending_lt = &child_[2 * static_cast<size_t>(cur & mask_)];
    int32_t* pending_gt = pending_lt + 1;
    if (node < cutoff) {
      *pending_lt = *pending_gt = none;
      return count;
    }
    const unsigned nice = std::min(nice_length, max_len);
    unsigned best_lt = 0;
    unsigned best_gt = 0;
    unsigned len = 0;
    for (unsigned depth = max_depth;;) {
      const uint8_t* m = buf_ + node;
      int32_t* kids = &child_[2 * static_cast<size_t>(node & mask_)];
      if (m[len] == in[len]) {
        len = match_length(m, in, len + 1, max_len);
        const auto distance = static_cast<unsigned>(cur - node);
        if (found != nullptr && len > best && distance <= limit) {
          best = len;
          found[count++] = {static_cast<uint8_t>(len), 0, static_cast<uint16_t>(distance)};
        }
        if (len >= nice) {
          *pending_lt = kids[0];
          *pending_gt = kids[1];
          return count;
        }
      }
      if (m[len] < in[len]) {
        *pending_lt = node;
        pending_lt = kids + 1;
        node = *pending_lt;
        best_lt = len;
        len = std::min(len, best_gt);
      } else {
        *pending_gt = node;
        pending_gt = kids;
        node = *pending_gt;
        best_gt = len;
        len = std::min(len, best_lt);
      }
      if (node < cutoff || --depth == 0 || count == max_listed) {
        *pending_lt = *pending_gt = none;
        return count;
      }
    }
  }

 private:
  const uint8_t* buf_;
  const bool threes_;
  int32_t* head_;   // the tree root of each 4-byte hash
  int32_t* head3_;  // the newest position of each 3-byte hash
  int32_t* child_;  // the smaller and the larger subtree of each position
  int32_t mask_ = 0;
  unsigned shift_ = 0;
  unsigned shift3_ = 0;
};

}  // namespace

void find_matches(std::span<const uint8_t> data, size_t from, size_t to, size_t end, bool threes,
                  MatchList& list) {
  if (from >= to) return;
  // The buffer: history, the data up to `end`, zero bytes that the 8-byte
  // loads may reach.
  const size_t history = std::min(from, m11_window_size);
  const size_t spaces = from < m11_window_size ? spaces_in_reach : 0;
  const size_t front = spaces + history;
  const size_t valid = front + (end - from);  // bytes of buf that are input
  uint8_t* const buf = at_least(scratch.buf, valid + 8);
  std::fill_n(buf, spaces, m11_window_fill);
  std::copy(data.begin() + static_cast<ptrdiff_t>(from - history),
            data.begin() + static_cast<ptrdiff_t>(end), buf + spaces);
  std::fill_n(buf + valid, 8, 0);
  BinaryTrees trees(buf, valid, threes);
  for (size_t b = 0; b < front && valid - b >= 4; ++b) {
    const auto max_len = static_cast<unsigned>(std::min<size_t>(m11_max_match, valid - b));
    trees.advance(static_cast<int32_t>(b), max_len, 0, nullptr);
  }

  const size_t old_count = list.count.size();
  list.count.resize(old_count + (to - from));
  uint8_t* count = list.count.data() + old_count;
  // The matches go straight into list.matches, made larger as they come.
  size_t used = list.matches.size();
  const auto room = [&list, &used] {
    if (list.matches.size() < used + max_listed)
      list.matches.resize(std::max(2 * list.matches.size(), used + 8 * max_listed));
    return list.matches.data() + used;
  };
  Match* out = room();
  Match found[max_listed];
  Match along{};          // the last match of nice_length or more ...
  size_t along_from = 0;  // ... found here
  for (size_t i = from; i < to; ++i, ++count) {
    const size_t left = end - i;
    *count = 0;
    if (left < 4) continue;  // too short to hash, or to pay
    const auto cur = static_cast<int32_t>(i - from + front);
    const auto max_len = static_cast<unsigned>(std::min<size_t>(m11_max_match, left));
    if (i < along_from + along.length) {
      // Inside a long match: only the rest of it, so that the parse can
      // still end the match anywhere and go on with another.
      trees.advance(cur, max_len, 0, nullptr);
      const unsigned rest = along.length - static_cast<unsigned>(i - along_from);
      if (rest >= m11_min_match) {
        const unsigned nb = m11_low_bit_count(m11_start_position + i);
        const unsigned bits = m11_prefix_lengths[(along.distance - 1u) >> nb] + nb;
        *out = {static_cast<uint8_t>(rest), static_cast<uint8_t>(bits), along.distance};
        *count = 1;
        ++used;
        out = room();
      }
      continue;
    }
    const unsigned nb = m11_low_bit_count(m11_start_position + i);
    unsigned n = trees.advance(cur, max_len, m11_prefix_count << nb, found);
    if (n == 0) continue;
    if (found[n - 1].length >= nice_length) {
      along = found[n - 1];
      along_from = i;
    }
    // From the longest down, each kept match takes fewer distance bits.
    unsigned kept = 0;
    unsigned cheapest = ~0u;
    while (n-- > 0) {
      const Match m = found[n];
      const unsigned bits = m11_prefix_lengths[(m.distance - 1u) >> nb] + nb;
      if (bits < cheapest) {
        cheapest = bits;
        out[kept++] = {m.length, static_cast<uint8_t>(bits), m.distance};
      }
    }
    std::reverse(out, out + kept);
    *count = static_cast<uint8_t>(kept);
    used += kept;
    out = room();
  }
  list.matches.resize(used);
}

}  // namespace sfx::m11
