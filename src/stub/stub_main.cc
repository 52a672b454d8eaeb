// sfxstub's process entry: the configuration block the builder patched, the
// host (POSIX, or Win32 in the Windows build), and one run of the stub. The
// test build of the stub (SFX_VARIANT_FORCING) also takes the CPU variants
// to use from the environment (codecs/variant_forcing.h).
#include "stub/stub.h"
#ifdef _WIN32
#include "platform/win32/win32_platform.h"
#else
#include "platform/posix/posix_platform.h"
#endif
#ifdef SFX_VARIANT_FORCING
#include "codecs/variant_forcing.h"
#endif

int main(int argc, char** argv) {
#ifdef SFX_VARIANT_FORCING
  sfx::force_variants_from_environment();
#endif
#ifdef _WIN32
  // Windows hands the command line over whole; the host splits it itself.
  (void)argc;
  (void)argv;
  sfx::Win32Platform host;
#else
  sfx::PosixPlatform host(argc, argv);
#endif
  sfx::Stub stub(host);
  sfx::load_stub_config(stub);
  const uint8_t status = sfx::stub_entry(stub);
  host.flush_console();
  return status;
}
