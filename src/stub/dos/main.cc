// The DOS program's entry, called by the start-up (platform/dos/start.S):
// the configuration block the builder patches, the DOS host, and one run
// of the stub, whose status ends the program.
#include "format/stub_image.h"
#include "platform/dos/dos_machine.h"
#include "platform/dos/dos_platform.h"
#include "stub/stub.h"
#include "util/coding.h"

// The builder finds this block by its signature and writes archive_offset
// and fallback_name into the program file. volatile: the values are read at
// run time from the patched image, never folded in at build time.
extern "C" {
__attribute__((used)) constinit volatile sfx::StubImageConfig sfx_stub_config =
    sfx::unpatched_stub_config();
}

extern "C" [[noreturn]] void sfx_dos_main(const sfx::DosStart* start) {
  sfx::DosMachine dos;
  sfx::DosPlatform host(dos, *start);
  sfx::Stub stub(host);
  uint8_t offset[4];
  for (int i = 0; i < 4; ++i) offset[i] = sfx_stub_config.archive_offset[i];
  stub.config.archive_offset = sfx::load_le32(offset);
  for (size_t i = 0; i < sfx::dos_name_size; ++i)
    stub.config.fallback_name[i] = sfx_stub_config.fallback_name[i];
  stub.config.fallback_name[sfx::dos_name_size - 1] = '\0';
  host.exit_program(sfx::stub_entry(stub));
  for (;;) {
  }
}
