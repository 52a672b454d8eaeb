// The builder's method table and auto's choice of encoding. A new method is
// an entry of the shared table and one line in `methods` below.
#include "codecs/encoder_table.h"

#include <iterator>
#include <utility>

#include "codecs/lzw/encoder.h"
#include "codecs/m10/encoder.h"
#include "codecs/m11/encoder.h"
#include "codecs/rle/encoder.h"

namespace sfx {
namespace {

// The options go unused, but the signature has to match EncodeFunction for this to sit in the
// table. encode_auto skips this entry and makes its own copy at the end.
std::vector<uint8_t> store(std::span<const uint8_t> data, const EncodeOptions& /*options*/) {
  return {data.begin(), data.end()};
}

// The entry of method `number`, under its name.
constexpr MethodEntry encoder(uint8_t number, const char* description, EncodeFunction encode) {
  // Taking the name from method_name by number leaves one place where a number and its name are
  // paired.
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

// A missing or misplaced entry stops the build here instead of surfacing as a failed lookup at run
// time.
static_assert(lists_every_method(methods), "one encoder for each storage method, in order");

}  // namespace

std::span<const MethodEntry> method_table() { return methods; }

const MethodEntry* find_method(uint8_t number, std::span<const MethodEntry> table) {
  for (const MethodEntry& m : table) {
    // The pointer refers into the caller's table, so it lives only as long as that table;
    // encode_auto also relies on its address to recognise the entry.
    if (m.number == number) return &m;
  }
  return nullptr;
}

std::optional<uint8_t> parse_method_number(const std::string& text) {
  // Comparing against the printed number means only the exact spelling matches: "8" is found,
  // while "08", "+8" and "8 " are not, and a huge number cannot overflow.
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

std::vector<uint8_t> auto_sample(std::span<const uint8_t> data) {
  constexpr size_t piece = auto_sample_bytes / auto_sample_pieces;
  std::vector<uint8_t> sample;
  sample.reserve(auto_sample_bytes);
  for (size_t k = 0; k < auto_sample_pieces; ++k) {
    // Needs data longer than auto_sample_bytes, or the last piece would run past the end. With
    // 100000 bytes the 16384-byte pieces start at 0, 25000, 50000 and 75000, and the last ends at
    // 91384.
    const auto from = data.begin() + static_cast<ptrdiff_t>(data.size() * k / auto_sample_pieces);
    sample.insert(sample.end(), from, from + piece);
  }
  return sample;
}

EncodedMember encode_auto(std::span<const uint8_t> data, const EncodeOptions& options,
                          std::span<const MethodEntry> table) {
  EncodedMember best;  // stored, its data filled in at the end
  best.method = method_stored;
  // Stored takes part by size alone, so nothing is copied unless it wins.
  size_t best_size = data.size();
  const auto consider = [&](uint8_t method, std::vector<uint8_t>&& out) {
    // The tie rule makes the result independent of the order in which outputs are offered.
    if (keeps_over(out.size(), method, best_size, best.method)) {
      best.method = method;
      best_size = out.size();
      best.data = std::move(out);
    }
  };
  const MethodEntry* const first = find_method(auto_first_method, table);
  // Without this method in the table, first stays null, the filters below exclude only stored, and
  // the size to beat is the file's own.
  if (first != nullptr) consider(first->number, first->encode(data, options));

  std::vector<const MethodEntry*> whole;  // the others that pack the whole file
  const bool small = data.size() <= auto_sample_bytes;
  if (small) {
    for (const MethodEntry& m : table)
      if (m.number != method_stored && &m != first) whole.push_back(&m);
  } else {
    const std::vector<uint8_t> sample = auto_sample(data);
    std::vector<const MethodEntry*> others;
    for (const MethodEntry& m : table)
      if (m.number != method_stored && &m != first) others.push_back(&m);
    std::vector<uint64_t> packed(others.size());
    // Each index writes only its own element of packed, so parallel runs need no lock.
    run_loop(options.parallel, others.size(),
             [&](size_t k) { packed[k] = others[k]->encode(sample, options).size(); });
    // The ratios are compared by cross-multiplying in 64 bits, which avoids rounding. For a
    // 1000000-byte file with a best of 400000, a 65536-byte sample must pack to 26214 bytes or
    // fewer; an equal ratio is dropped.
    for (size_t k = 0; k < others.size(); ++k)
      if (packed[k] * data.size() < uint64_t{best_size} * sample.size()) whole.push_back(others[k]);
  }
  // A small file's methods run one after another: they take less time
  // than handing them out would.
  std::vector<std::vector<uint8_t>> outs(whole.size());
  run_loop(small ? nullptr : options.parallel, whole.size(),
           [&](size_t k) { outs[k] = whole[k]->encode(data, options); });
  // consider changes best, so it runs here one output at a time, after the loop that may be
  // parallel.
  for (size_t k = 0; k < whole.size(); ++k) consider(whole[k]->number, std::move(outs[k]));
  if (best.method == method_stored) best.data.assign(data.begin(), data.end());
  return best;
}

}  // namespace sfx
