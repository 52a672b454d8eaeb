// Where the builder finds the configuration block inside the stub program:
// the stored fields sit behind a 16-byte signature that occurs exactly once
// in the stub's file. The builder patches archive_offset and fallback_name
// in place; the stub reads them at start.
#ifndef SFX_FORMAT_STUB_IMAGE_H_
#define SFX_FORMAT_STUB_IMAGE_H_

#include <cstddef>
#include <cstdint>

namespace sfx {

inline constexpr size_t stub_signature_size = 16;
// Built from two halves so that the builder's own binary does not carry it
// in one piece next to a block it might patch by mistake.
inline constexpr char stub_signature_head[9] = "SFXstub\x1a";
inline constexpr char stub_signature_tail[9] = "config\x01\x00";

struct StubImageConfig {
  char signature[stub_signature_size];
  uint8_t archive_offset[4];  // little-endian
  char fallback_name[13];     // 8.3 name, NUL-padded
};
static_assert(sizeof(StubImageConfig) == 33);

inline constexpr size_t stub_image_offset_field = 16;
inline constexpr size_t stub_image_fallback_field = 20;

}  // namespace sfx

#endif  // SFX_FORMAT_STUB_IMAGE_H_
