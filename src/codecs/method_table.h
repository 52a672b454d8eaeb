// The method table: each storage method's decoder behind the calls of the
// DecoderCall protocol (format/methods.h), and whether its data starts with
// a set-up byte. The stub's extraction driver and sfxbuild's test decode a
// member through its entry; the builder puts an encoder beside each
// (codecs/encoder_table.cc).
#ifndef SFX_CODECS_METHOD_TABLE_H_
#define SFX_CODECS_METHOD_TABLE_H_

#include <cstdint>

#include "format/lzw_format.h"
#include "format/methods.h"

namespace sfx {

struct StorageMethod {
  uint8_t number;
  // Above 0: the member's data starts with one set-up byte, which may be at
  // most this value; the driver reads and checks it and hands it to init.
  uint8_t setup_limit;
  // Both nullptr for stored data, which is its own output.
  MethodInit init;
  MethodDecode decode;
};

// Each decoder behind the uniform calls (method_table.cc).
namespace method_calls {
void init_rle(const DecoderContext& context, uint8_t setup_byte);
void init_lzw_rle(const DecoderContext& context, uint8_t setup_byte);
void init_lzw(const DecoderContext& context, uint8_t setup_byte);
void init_m10(const DecoderContext& context, uint8_t setup_byte);
void init_m11(const DecoderContext& context, uint8_t setup_byte);
uint8_t decode_rle(const DecoderContext& context, const uint8_t* input, uint16_t& in_count,
                   uint8_t* output, uint16_t& out_count, uint8_t final);
uint8_t decode_lzw(const DecoderContext& context, const uint8_t* input, uint16_t& in_count,
                   uint8_t* output, uint16_t& out_count, uint8_t final);
uint8_t decode_m10(const DecoderContext& context, const uint8_t* input, uint16_t& in_count,
                   uint8_t* output, uint16_t& out_count, uint8_t final);
uint8_t decode_m11(const DecoderContext& context, const uint8_t* input, uint16_t& in_count,
                   uint8_t* output, uint16_t& out_count, uint8_t final);
}  // namespace method_calls

// One entry for each of format/methods.h's, in its order. Method 8's set-up
// byte is its largest LZW code width.
inline constexpr StorageMethod storage_methods[] = {
    {method_stored, 0, nullptr, nullptr},
    {method_run_length, 0, method_calls::init_rle, method_calls::decode_rle},
    {method_lzw_rle, lzw_widest, method_calls::init_lzw_rle, method_calls::decode_lzw},
    {method_lzw, 0, method_calls::init_lzw, method_calls::decode_lzw},
    {method_dictionary, 0, method_calls::init_m10, method_calls::decode_m10},
    {method_history, 0, method_calls::init_m11, method_calls::decode_m11},
};

static_assert(lists_every_method(storage_methods), "one decoder entry for each method, in order");

// The table's entry for `number`, or nullptr when it has none.
constexpr const StorageMethod* find_storage_method(uint8_t number) {
  for (const StorageMethod& m : storage_methods)
    if (m.number == number) return &m;
  return nullptr;
}

}  // namespace sfx

#endif  // SFX_CODECS_METHOD_TABLE_H_
