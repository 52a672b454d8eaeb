// The POSIX host's outputs between create and commit or discard: each one's
// temporary file, the member's name and how far its bytes have gone.
// output_files.cc opens and closes them, gathered_writes.cc writes them.
#ifndef SFX_PLATFORM_POSIX_OUTPUTS_H_
#define SFX_PLATFORM_POSIX_OUTPUTS_H_

#include <sys/types.h>

#include <cstdint>

#include "platform/posix/signals.h"

namespace sfx {

class PosixPlatform;

namespace posix {

// An output of NAME is written unnamed, or as .NAME.~sfx and six random
// letters or digits beside it; one named for its rename is .NAME.~sfx, the
// process id, '-' and a number. A member name has at most 12 bytes, so no
// member name (converted or not) is as long as its own temporary name.
inline constexpr char temp_mark[] = ".~sfx";

struct Output {
  TempFile* file = nullptr;  // nullptr: a free slot
  const PosixPlatform* owner = nullptr;
  off_t stored = 0;            // bytes in the file (gathered ones not counted)
  dev_t dev = 0;               // the file system of what was at the path
  const char* name = nullptr;  // the member's name, in create's name
  bool replacing = false;      // something was at the path: the commit is queued
  uint16_t error = 0;          // writing gathered bytes failed: the output is lost
};

inline constexpr unsigned output_capacity = temp_file_capacity;
extern Output outputs[output_capacity];

// The output written through fd, or nullptr.
Output* find_output(int fd);

}  // namespace posix
}  // namespace sfx

#endif  // SFX_PLATFORM_POSIX_OUTPUTS_H_
