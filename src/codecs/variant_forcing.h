// Test builds only: the variant of the CRC-16 and of method 10's scan named
// in the environment is forced, so that a test or a fuzz run covers each
// one this CPU runs. SFX_CRC16 names a CRC-16 variant (vclmul, clmul, pmull,
// table) and SFX_M10_SCAN a scan (avx2, scalar); a name this build or this
// CPU lacks is ignored and the fastest variant stays. The shipped stubs
// never read these: only the test stub and the fuzz targets, built with
// SFX_VARIANT_FORCING, include this.
#ifndef SFX_CODECS_VARIANT_FORCING_H_
#define SFX_CODECS_VARIANT_FORCING_H_

#ifndef SFX_VARIANT_FORCING
#error "variant forcing belongs to test builds (define SFX_VARIANT_FORCING)"
#endif

#include <cstdlib>

#include "codecs/m10/scan_variants.h"
#include "format/crc16_variants.h"

namespace sfx {

inline void force_variants_from_environment() {
  if (const char* name = std::getenv("SFX_CRC16")) crc16_variants::set.force(name);
  if (const char* name = std::getenv("SFX_M10_SCAN")) m10_scan_variants::set.force(name);
}

}  // namespace sfx

#endif  // SFX_CODECS_VARIANT_FORCING_H_
