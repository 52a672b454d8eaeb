// The stubs built into sfxbuild, one per target system, so that the tool
// needs no file beside it. The bytes are linked in from the release build
// of each stub; the Windows stub is there when sfxbuild was built with the
// mingw-w64 cross compiler, the DOS stub when g++ could build it.
#ifndef SFX_SFXBUILD_EMBEDDED_STUBS_H_
#define SFX_SFXBUILD_EMBEDDED_STUBS_H_

#include <cstdint>
#include <span>

namespace sfx {

struct EmbeddedStub {
  const char* target;  // "linux", "windows", "dos"
  std::span<const uint8_t> bytes;
};

// Every target a stub exists for, in the order of embedded_stubs; the first
// is the default.
inline constexpr const char* stub_targets[] = {"linux", "windows", "dos"};

// Every embedded stub; the first is the default.
std::span<const EmbeddedStub> embedded_stubs();

// The embedded stub for target, or nullptr when this build has none.
const EmbeddedStub* find_embedded_stub(const char* target);

}  // namespace sfx

#endif  // SFX_SFXBUILD_EMBEDDED_STUBS_H_
