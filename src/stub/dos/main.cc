// The DOS program's entry, called by the start-up (platform/dos/start.S):
// the configuration block the builder patches, the DOS host, and one run
// of the stub, whose status ends the program.
#include "platform/dos/dos_machine.h"
#include "platform/dos/dos_platform.h"
#include "stub/stub.h"

extern "C" [[noreturn]] void sfx_dos_main(const sfx::DosStart* start) {
  sfx::DosMachine dos;
  sfx::DosPlatform host(dos, *start);
  sfx::Stub stub(host);
  sfx::load_stub_config(stub);
  host.exit_program(sfx::stub_entry(stub));
  for (;;) {
  }
}
