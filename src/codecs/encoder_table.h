// The builder's half of the method table: each storage method's number and
// name (format/methods.h) with its encoder.
// `create` packs with one chosen entry or, for auto, with whichever entry
// gives the smallest output for each file.
#ifndef SFX_CODECS_ENCODER_TABLE_H_
#define SFX_CODECS_ENCODER_TABLE_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "format/methods.h"
#include "util/parallel_for.h"

namespace sfx {

struct EncodeOptions {
  uint16_t lzw_bits = 12;  // largest code width of method 8, 9..13
  // Where an encoder may run parts of its work at once (method 11's
  // blocks); none: in order. The output is the same either way.
  const ParallelFor* parallel = nullptr;
};

using EncodeFunction = std::vector<uint8_t> (*)(std::span<const uint8_t> data,
                                                const EncodeOptions& options);

struct MethodEntry {
  uint8_t number;
  const char* name;  // format/methods.h's ("lzw+rle")
  EncodeFunction encode;
  const char* description = nullptr;  // for the help ("LZW with a run-length stage")
};

// Every method this build can write.
std::span<const MethodEntry> method_table();
// The table's entry for `number`, or nullptr when it has none.
const MethodEntry* find_method(uint8_t number, std::span<const MethodEntry> table = method_table());

// The storage method whose number `text` spells in decimal, as the command
// line gives it; nullopt when there is none.
std::optional<uint8_t> parse_method_number(const std::string& text);
// The storage methods' numbers for messages: "2, 3, 8, 9, 10 or 11".
std::string method_choices();
// ... and for the help text: "2 stored, 3 run-length, 8 LZW with a run-length stage, ...".
std::string method_help_list();

struct EncodedMember {
  uint8_t method = method_stored;
  std::vector<uint8_t> data;
};

// Whether an output of `size` bytes by `method` is kept over one of
// `best_size` bytes by `best_method`: it is smaller, or as small with a lower
// method number.
inline bool keeps_over(size_t size, uint8_t method, size_t best_size, uint8_t best_method) {
  return size < best_size || (size == best_size && method < best_method);
}

// Encodes `data` with every method of `table` and keeps the smallest output;
// on a tie the lower method number wins, so stored (2) is kept when nothing
// is smaller.
EncodedMember encode_smallest(std::span<const uint8_t> data, const EncodeOptions& options,
                              std::span<const MethodEntry> table = method_table());

}  // namespace sfx

#endif  // SFX_CODECS_ENCODER_TABLE_H_
