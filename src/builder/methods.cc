// The method table and the choice of the smallest encoding. Adding a method
// is one line in `methods` below.
#include "builder/methods.h"

#include <utility>

#include "builder/lzw_encoder.h"
#include "builder/m10_encoder.h"
#include "builder/m11_encoder.h"
#include "builder/rle_encoder.h"

namespace sfx {
namespace {

std::vector<uint8_t> store(std::span<const uint8_t> data, const EncodeOptions& /*options*/) {
  return {data.begin(), data.end()};
}

// In rising order of method number; encoders with other parameters are
// adapted by a lambda.
constexpr MethodEntry methods[] = {
    {2, "stored", store},
    {3, "run-length",
     [](std::span<const uint8_t> d, const EncodeOptions&) { return rle_encode(d); }},
    {8, "lzw+rle",
     [](std::span<const uint8_t> d, const EncodeOptions& o) {
       return method8_encode(d, o.lzw_bits);
     }},
    {9, "lzw", [](std::span<const uint8_t> d, const EncodeOptions&) { return method9_encode(d); }},
    {10, "dictionary",
     [](std::span<const uint8_t> d, const EncodeOptions&) { return m10_encode(d); }},
    {11, "history", [](std::span<const uint8_t> d, const EncodeOptions&) { return m11_encode(d); }},
};

}  // namespace

std::span<const MethodEntry> method_table() { return methods; }

const MethodEntry* find_method(uint8_t number, std::span<const MethodEntry> table) {
  for (const MethodEntry& m : table) {
    if (m.number == number) return &m;
  }
  return nullptr;
}

EncodedMember encode_smallest(std::span<const uint8_t> data, const EncodeOptions& options,
                              std::span<const MethodEntry> table) {
  EncodedMember best;  // stored, unless something is smaller
  best.method = stored_method;
  best.data.assign(data.begin(), data.end());
  for (const MethodEntry& m : table) {
    if (m.number == stored_method) continue;  // already the starting point
    std::vector<uint8_t> out = m.encode(data, options);
    if (out.size() < best.data.size() ||
        (out.size() == best.data.size() && m.number < best.method)) {
      best.method = m.number;
      best.data = std::move(out);
    }
  }
  return best;
}

}  // namespace sfx
