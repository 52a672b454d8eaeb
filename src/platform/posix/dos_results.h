// The outcomes that the POSIX host's services return, built in one way in
// every file of the host: a value, a DOS error code, or errno's code.
#ifndef SFX_PLATFORM_POSIX_DOS_RESULTS_H_
#define SFX_PLATFORM_POSIX_DOS_RESULTS_H_

#include <errno.h>
#include <sys/types.h>

#include "platform/platform.h"
#include "platform/posix/dos_maps.h"

namespace sfx::posix {

inline DosResult failure(uint16_t code) {
  DosResult r;
  r.error = code;
  return r;
}

inline DosResult from_errno() { return failure(dos_error_from_errno(errno)); }

inline DosResult success(uint32_t value) {
  DosResult r;
  r.value = value;
  return r;
}

// A file position as the frame sees it: 32 bits, saturated.
inline uint32_t saturate(off_t pos) {
  return pos > static_cast<off_t>(0xFFFFFFFF) ? 0xFFFFFFFFu : static_cast<uint32_t>(pos);
}

}  // namespace sfx::posix

#endif  // SFX_PLATFORM_POSIX_DOS_RESULTS_H_
