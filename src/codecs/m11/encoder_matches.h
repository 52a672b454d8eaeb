// Method 11 encoder, its match finder: for every position of a stretch of
// the input, the matches into the 8192 bytes before it that the parse
// chooses from, found in binary trees of the earlier positions sorted by
// the bytes that follow them.
#ifndef SFX_CODECS_M11_ENCODER_MATCHES_H_
#define SFX_CODECS_M11_ENCODER_MATCHES_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "format/m11_format.h"

namespace sfx::m11 {

// A match: length 3 to 255, distance 1 to 8192, and the bits its distance
// takes where it stands.
struct Match {
  uint8_t length;
  uint8_t distance_bits;
  uint16_t distance;
};

// The matches at each position of a stretch of the input, in order: for
// position k its count[k] matches, longer each than the one before and
// with more distance bits (a match whose distance takes no fewer bits than
// a longer one's is left out: the longer one gives its lengths as well).
struct MatchList {
  size_t start = 0;  // the data position of count[0]
  std::vector<uint8_t> count;
  std::vector<Match> matches;
};

// Appends to `list`, which holds the positions up to `from`, the matches of
// data[from, to) that end by `end`, with the 8192 bytes before `from` (or
// the decoder's initial spaces in front of the data) as history. Matches of
// 3 bytes are listed with `threes` only (found by chance otherwise): they
// pay where literals are dear, but cost time at nearly every position.
void find_matches(std::span<const uint8_t> data, size_t from, size_t to, size_t end, bool threes,
                  MatchList& list);

// Distance bits of a match of distance d at data position i.
inline unsigned distance_bits(unsigned d, size_t i) {
  const unsigned nb = m11_low_bit_count(m11_start_position + i);
  return m11_prefix_lengths[(d - 1) >> nb] + nb;
}

}  // namespace sfx::m11

#endif  // SFX_CODECS_M11_ENCODER_MATCHES_H_
