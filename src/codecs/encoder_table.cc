// The builder's method table and the choice of the smallest encoding. A new
// method is an entry of the shared table and one line in `methods` below.
#include "codecs/encoder_table.h"

#include <iterator>
#include <utility>

#include "codecs/lzw/encoder.h"
#include "codecs/m10/encoder.h"
#include "codecs/m11/encoder.h"
#include "codecs/rle/encoder.h"

namespace sfx {
namespace {

std::vector<uint8_t> store(std::span<const uint8_t> data, const EncodeOptions& /*options*/) {
  return {data.begin(), data.end()};
}

// The entry of method `number`, under its name.
constexpr MethodEntry encoder(uint8_t number, const char* description, EncodeFunction encode) {
  return {number, method_name(number), encode, description};
}

// One entry for each method of format/methods.h, in its order; encoders
// with other parameters are adapted by a lambda.
constexpr MethodEntry methods[] = {
    encoder(method_stored, "stored", store),
    encoder(method_run_length, "run-length",
            [](std::span<const uint8_t> d, const EncodeOptions&) { return rle_encode(d); }),
    encoder(method_lzw_rle, "LZW with a run-length stage",
            [](std::span<const uint8_t> d, const EncodeOptions& o) {
              return method8_encode(d, o.lzw_bits);
            }),
    encoder(method_lzw, "LZW",
            [](std::span<const uint8_t> d, const EncodeOptions&) { return method9_encode(d); }),
    encoder(method_dictionary, "adaptive dictionary",
            [](std::span<const uint8_t> d, const EncodeOptions&) { return m10_encode(d); }),
    encoder(method_history, "history coder",
            [](std::span<const uint8_t> d, const EncodeOptions& o) {
              return m11_encode(d, o.parallel);
            }),
};

static_assert(lists_every_method(methods), "one encoder for each storage method, in order");

}  // namespace

std::span<const MethodEntry> method_table() { return methods; }

const MethodEntry* find_method(uint8_t number, std::span<const MethodEntry> table) {
  for (const MethodEntry& m : table) {
    if (m.number == number) return &m;
  }
  return nullptr;
}

std::optional<uint8_t> parse_method_number(const std::string& text) {
  for (const MethodName& m : method_names)
    if (text == std::to_string(m.number)) return m.number;
  return std::nullopt;
}

std::string method_choices() {
  std::string list;
  for (size_t i = 0; i < std::size(method_names); ++i) {
    if (i > 0) list += i + 1 == std::size(method_names) ? " or " : ", ";
    list += std::to_string(method_names[i].number);
  }
  return list;
}

std::string method_help_list() {
  std::string list;
  for (const MethodEntry& m : methods) {
    if (!list.empty()) list += ", ";
    list += std::to_string(m.number) + " " + m.description;
  }
  return list;
}

EncodedMember encode_smallest(std::span<const uint8_t> data, const EncodeOptions& options,
                              std::span<const MethodEntry> table) {
  EncodedMember best;  // stored, unless something is smaller
  best.method = method_stored;
  best.data.assign(data.begin(), data.end());
  for (const MethodEntry& m : table) {
    if (m.number == method_stored) continue;  // already the starting point
    std::vector<uint8_t> out = m.encode(data, options);
    if (keeps_over(out.size(), m.number, best.data.size(), best.method)) {
      best.method = m.number;
      best.data = std::move(out);
    }
  }
  return best;
}

}  // namespace sfx
