// The storage methods by number and name, and the contract between a
// driver and a method's decoder: the DecoderCall protocol and the sizes the
// stub offers each call. The method table (codecs/method_table.h) binds each
// number to its decoder, the builder's table (codecs/encoder_table.h) to its
// encoder.
#ifndef SFX_FORMAT_METHODS_H_
#define SFX_FORMAT_METHODS_H_

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "format/member_header.h"
#include "format/run_expander.h"

namespace sfx {

inline constexpr uint8_t method_stored = 2;       // the data is the member's bytes
inline constexpr uint8_t method_run_length = 3;   // format/run_expander.h
inline constexpr uint8_t method_lzw_rle = 8;      // format/lzw_format.h, then the run-length rule
inline constexpr uint8_t method_lzw = 9;          // format/lzw_format.h
inline constexpr uint8_t method_dictionary = 10;  // format/m10_model.h
inline constexpr uint8_t method_history = 11;     // format/m11_format.h

struct MethodName {
  uint8_t number;
  const char* name;  // as the tools show it
};

// In rising order of number.
inline constexpr MethodName method_names[] = {
    {method_stored, "stored"}, {method_run_length, "run-length"}, {method_lzw_rle, "lzw+rle"},
    {method_lzw, "lzw"},       {method_dictionary, "dictionary"}, {method_history, "history"},
};
static_assert(method_history <= highest_method);

// Whether `table` (of entries with a `number`) has one entry for each
// method, in the order above: for the tables that bind the methods to their
// decoders and encoders, in a static_assert.
template <typename Table>
constexpr bool lists_every_method(const Table& table) {
  if (std::size(table) != std::size(method_names)) return false;
  for (size_t i = 0; i < std::size(method_names); ++i)
    if (table[i].number != method_names[i].number) return false;
  return true;
}

// The name of method `number`, or nullptr when there is no such method.
constexpr const char* method_name(uint8_t number) {
  for (const MethodName& m : method_names)
    if (m.number == number) return m.name;
  return nullptr;
}

// The DecoderCall protocol, which every decoder follows and every driver
// keeps: init once per member, then decode(input, in_count, output,
// out_count, state, final) until it returns 1, done. On entry in_count is
// the input available (0 only with final, which says the member's input ends
// with these bytes) and out_count the output space; on return they hold the
// bytes consumed and produced. Unconsumed input stays in place for the next
// call; produced output belongs to the driver at once. The state is the
// decoder's part of the DecoderContext.
//
// The stub reads a member in chunks of at most decoder_input_max bytes (its
// largest buffer) and offers each call more than output_flush_threshold and
// at most decoder_output_max bytes of space: it writes its output buffer out
// whenever output_flush_threshold bytes or fewer of it are free.
inline constexpr uint16_t decoder_input_max = 65024;
inline constexpr uint16_t decoder_output_max = 4096;
inline constexpr uint16_t output_flush_threshold = 500;

// What a decoder call works on: the work area, which holds the state of
// methods 8 to 11, and method 3's run state, which carries over from one
// member to the next.
struct DecoderContext {
  void* work_area;
  RunExpander* rle;
  // The working memory of the decoders' fast paths (codecs/work_area.h),
  // zeroed at the start of the run.
  uint8_t* fast_area = nullptr;
};

// Starts a member; setup_byte is the byte read in front of its data when
// the method has one, else 0.
using MethodInit = void (*)(const DecoderContext& context, uint8_t setup_byte);
// One call of the DecoderCall protocol.
using MethodDecode = uint8_t (*)(const DecoderContext& context, const uint8_t* input,
                                 uint16_t& in_count, uint8_t* output, uint16_t& out_count,
                                 uint8_t final);

}  // namespace sfx

#endif  // SFX_FORMAT_METHODS_H_
