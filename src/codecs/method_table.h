// The storage methods: each one's number, the name the tools show, and its
// decoder's calls under one signature. The stub's extraction driver decodes
// a member through its entry; sfxbuild takes the numbers and names from here
// and puts an encoder beside each (codecs/encoder_table.cc).
#ifndef SFX_CODECS_METHOD_TABLE_H_
#define SFX_CODECS_METHOD_TABLE_H_

#include <cstdint>

#include "format/run_expander.h"

namespace sfx {

// What a decoder call works on: the work area, which holds the state of
// methods 8 to 11, and method 3's run state, which carries over from one
// member to the next.
struct DecoderContext {
  void* work_area;
  RunExpander* rle;
  // fast_area_bytes of working memory for the decoders' fast paths
  // (codecs/work_area.h), zeroed at the start of the run.
  uint8_t* fast_area = nullptr;
};

// Starts a member; setup_byte is the byte read in front of its data when
// the entry has a setup_limit, else 0.
using MethodInit = void (*)(const DecoderContext& context, uint8_t setup_byte);
// The DecoderCall protocol (see stub/extract.h).
using MethodDecode = uint8_t (*)(const DecoderContext& context, const uint8_t* input,
                                 uint16_t& in_count, uint8_t* output, uint16_t& out_count,
                                 uint8_t final);

struct StorageMethod {
  uint8_t number;
  const char* name;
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

inline constexpr uint8_t stored_method = 2;

// In rising order of number. Method 8's set-up byte is its largest LZW
// code width, 13 at most.
inline constexpr StorageMethod storage_methods[] = {
    {stored_method, "stored", 0, nullptr, nullptr},
    {3, "run-length", 0, method_calls::init_rle, method_calls::decode_rle},
    {8, "lzw+rle", 13, method_calls::init_lzw_rle, method_calls::decode_lzw},
    {9, "lzw", 0, method_calls::init_lzw, method_calls::decode_lzw},
    {10, "dictionary", 0, method_calls::init_m10, method_calls::decode_m10},
    {11, "history", 0, method_calls::init_m11, method_calls::decode_m11},
};

// The table's entry for `number`, or nullptr when it has none.
constexpr const StorageMethod* find_storage_method(uint8_t number) {
  for (const StorageMethod& m : storage_methods)
    if (m.number == number) return &m;
  return nullptr;
}

}  // namespace sfx

#endif  // SFX_CODECS_METHOD_TABLE_H_
