// The table of embedded stubs over the symbols of the generated assembler
// file, which includes each stub's bytes between a begin and an end label.
#include "sfxbuild/embedded_stubs.h"

#include <cstring>

extern "C" const uint8_t sfx_stub_linux_begin[];
extern "C" const uint8_t sfx_stub_linux_end[];
#ifdef SFX_EMBEDDED_WINDOWS_STUB
extern "C" const uint8_t sfx_stub_windows_begin[];
extern "C" const uint8_t sfx_stub_windows_end[];
#endif
#ifdef SFX_EMBEDDED_DOS_STUB
extern "C" const uint8_t sfx_stub_dos_begin[];
extern "C" const uint8_t sfx_stub_dos_end[];
#endif

namespace sfx {

std::span<const EmbeddedStub> embedded_stubs() {
  static const EmbeddedStub stubs[] = {
      {"linux", {sfx_stub_linux_begin, sfx_stub_linux_end}},
#ifdef SFX_EMBEDDED_WINDOWS_STUB
      {"windows", {sfx_stub_windows_begin, sfx_stub_windows_end}},
#endif
#ifdef SFX_EMBEDDED_DOS_STUB
      {"dos", {sfx_stub_dos_begin, sfx_stub_dos_end}},
#endif
  };
  return stubs;
}

const EmbeddedStub* find_embedded_stub(const char* target) {
  for (const EmbeddedStub& s : embedded_stubs()) {
    if (std::strcmp(s.target, target) == 0) return &s;
  }
  return nullptr;
}

}  // namespace sfx
