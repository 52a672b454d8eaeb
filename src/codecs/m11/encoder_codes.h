// Method 11 encoder, its prefix code: code lengths from symbol counts and
// the code table the decoder walks, laid out from the lengths, with each
// symbol's bits as the encoder writes them.
#ifndef SFX_CODECS_M11_ENCODER_CODES_H_
#define SFX_CODECS_M11_ENCODER_CODES_H_

#include <cstdint>
#include <span>
#include <vector>

namespace sfx::m11 {

// Longest code: every code goes out in one write of the bit writer.
inline constexpr unsigned max_code_length = 24;

// Huffman code lengths for `counts`, by symbol (0: the symbol gets no
// leaf); two symbols at least are counted. Where the tree would be deeper
// than max_code_length, the counts are halved until it is not.
std::vector<uint8_t> code_lengths(std::span<const uint64_t> counts);

struct Code {
  uint32_t bits = 0;  // first stream bit lowest
  uint8_t length = 0;
};

// The code table for `lengths` (a complete code of two leaves or more): its
// N entries, the root pair at N - 2 and each pair the entry on bit 0, then
// the one on bit 1; and each symbol's code in `codes` (by symbol).
std::vector<uint16_t> build_table(std::span<const uint8_t> lengths, std::vector<Code>& codes);

}  // namespace sfx::m11

#endif  // SFX_CODECS_M11_ENCODER_CODES_H_
