// The table of embedded stubs over the symbols of the generated assembler
// file, which includes each stub's bytes between a begin and an end label.
#include "builder/embedded_stubs.h"

extern "C" const uint8_t sfx_stub_linux_begin[];
extern "C" const uint8_t sfx_stub_linux_end[];

namespace sfx {

std::span<const EmbeddedStub> embedded_stubs() {
  static const EmbeddedStub stubs[] = {
      {"linux", {sfx_stub_linux_begin, sfx_stub_linux_end}},
  };
  return stubs;
}

}  // namespace sfx
