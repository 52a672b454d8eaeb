// The configuration block inside the program image and its reading at
// start. The builder finds the block by its signature and writes
// archive_offset and fallback_name into the program file; each stub's entry
// calls load_stub_config, and nothing else refers to this file, so the
// block is in the stubs alone.
#include "format/stub_image.h"
#include "stub/stub.h"
#include "util/coding.h"

// volatile: the values are read at run time from the patched image, never
// folded in at build time.
extern "C" {
__attribute__((used)) constinit volatile sfx::StubImageConfig sfx_stub_config =
    sfx::unpatched_stub_config();
}

namespace sfx {

void load_stub_config(Stub& stub) {
  uint8_t offset[4];
  for (int i = 0; i < 4; ++i) offset[i] = sfx_stub_config.archive_offset[i];
  stub.config.archive_offset = load_le32(offset);
  for (size_t i = 0; i < dos_name_size; ++i)
    stub.config.fallback_name[i] = sfx_stub_config.fallback_name[i];
  stub.config.fallback_name[dos_name_size - 1] = '\0';
}

}  // namespace sfx
