// The builder's half of the method table: each storage method's number and
// name (format/methods.h) with its encoder.
// `create` packs with one chosen entry or, for auto, with method 11 and
// whichever other entry can give a smaller output for each file.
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

// Auto: method 11 packs the whole file first; it and stored set the best
// so far. Every other method of `table` packs the whole file too when it
// is at most `auto_sample_bytes` long; otherwise it packs a sample first
// (auto_sample()) and the whole file only when its sample's output is
// smaller than the best so far in proportion (sample output / sample size
// < best / file size). The smallest output is kept; on a tie the lower
// method number wins, so stored (2) is kept when nothing is smaller.
inline constexpr uint8_t auto_first_method = method_history;
inline constexpr size_t auto_sample_bytes = size_t{64} << 10;
inline constexpr size_t auto_sample_pieces = 4;
EncodedMember encode_auto(std::span<const uint8_t> data, const EncodeOptions& options,
                          std::span<const MethodEntry> table = method_table());

// The sample of a file longer than auto_sample_bytes: a piece of
// auto_sample_bytes / 4 bytes at its start and at each quarter of it
// (offsets size * k / 4), one after another.
std::vector<uint8_t> auto_sample(std::span<const uint8_t> data);

}  // namespace sfx

#endif  // SFX_CODECS_ENCODER_TABLE_H_
