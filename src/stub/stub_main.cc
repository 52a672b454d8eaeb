// sfxstub's process entry: the configuration block the builder patches, the
// host (POSIX, or Win32 in the Windows build), and one run of the stub. The
// test build of the stub (SFX_VARIANT_FORCING) also takes the CPU variants
// to use from the environment (codecs/variant_forcing.h).
#include "format/stub_image.h"
#include "stub/stub.h"
#ifdef _WIN32
#include "platform/win32/win32_platform.h"
#else
#include "platform/posix/posix_platform.h"
#endif
#include "util/coding.h"
#ifdef SFX_VARIANT_FORCING
#include "codecs/variant_forcing.h"
#endif

// The builder finds this block by its signature and writes archive_offset
// and fallback_name into the program file. volatile: the values are read at
// run time from the patched image, never folded in at build time.
extern "C" {
__attribute__((used)) constinit volatile sfx::StubImageConfig sfx_stub_config =
    sfx::unpatched_stub_config();
}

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
  uint8_t offset[4];
  for (int i = 0; i < 4; ++i) offset[i] = sfx_stub_config.archive_offset[i];
  stub.config.archive_offset = sfx::load_le32(offset);
  for (size_t i = 0; i < sfx::dos_name_size; ++i)
    stub.config.fallback_name[i] = sfx_stub_config.fallback_name[i];
  stub.config.fallback_name[sfx::dos_name_size - 1] = '\0';
  const uint8_t status = sfx::stub_entry(stub);
  host.flush_console();
  return status;
}
