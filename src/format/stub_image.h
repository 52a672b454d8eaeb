// The configuration block inside the stub program: the stored fields sit
// behind a 16-byte signature that occurs exactly once in the stub's file.
// The builder finds the block by the signature and patches archive_offset
// and fallback_name in place; the stub reads them at start.
#ifndef SFX_FORMAT_STUB_IMAGE_H_
#define SFX_FORMAT_STUB_IMAGE_H_

#include <cstddef>
#include <cstdint>

#include "format/member_header.h"

namespace sfx {

inline constexpr size_t stub_signature_size = 16;
inline constexpr size_t stub_signature_half = stub_signature_size / 2;
// Kept as two halves, each behind its own NUL, so that a program that only
// looks for the block (the builder) does not carry the signature in one
// piece next to a block it might patch by mistake.
inline constexpr char stub_signature_head[stub_signature_half + 1] = "SFXstub\x1a";
inline constexpr char stub_signature_tail[stub_signature_half + 1] = "config\x01\x00";

// The name a stub opens itself by where it cannot learn its own path, until
// the builder patches in another.
inline constexpr char default_fallback_name[] = "SFX.EXE";

struct StubImageConfig {
  char signature[stub_signature_size];
  uint8_t archive_offset[4];          // little-endian; 0 until patched
  char fallback_name[dos_name_size];  // 8.3 name, NUL-padded
};
static_assert(sizeof(StubImageConfig) == 33);

inline constexpr size_t stub_image_offset_field = offsetof(StubImageConfig, archive_offset);
inline constexpr size_t stub_image_fallback_field = offsetof(StubImageConfig, fallback_name);

// The block as the stub carries it before it is patched: the signature, no
// archive offset, the default fallback name.
constexpr StubImageConfig unpatched_stub_config() {
  StubImageConfig c{};
  for (size_t i = 0; i < stub_signature_half; ++i) {
    c.signature[i] = stub_signature_head[i];
    c.signature[stub_signature_half + i] = stub_signature_tail[i];
  }
  for (size_t i = 0; i < sizeof default_fallback_name; ++i)
    c.fallback_name[i] = default_fallback_name[i];
  return c;
}

}  // namespace sfx

#endif  // SFX_FORMAT_STUB_IMAGE_H_
