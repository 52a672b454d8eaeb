// The stubs built into sfxbuild, one per target system, so that the tool
// needs no file beside it. The bytes are linked in from the release build
// of each stub.
#ifndef SFX_BUILDER_EMBEDDED_STUBS_H_
#define SFX_BUILDER_EMBEDDED_STUBS_H_

#include <cstdint>
#include <span>

namespace sfx {

struct EmbeddedStub {
  const char* target;  // "linux"
  std::span<const uint8_t> bytes;
};

// Every embedded stub; the first is the default.
std::span<const EmbeddedStub> embedded_stubs();

}  // namespace sfx

#endif  // SFX_BUILDER_EMBEDDED_STUBS_H_
