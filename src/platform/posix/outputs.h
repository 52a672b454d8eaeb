// The POSIX host's outputs between create and commit or discard: each one's
// temporary file and how far its bytes have gone towards the disk.
// output_files.cc opens and closes them, gathered_writes.cc writes them.
#ifndef SFX_PLATFORM_POSIX_OUTPUTS_H_
#define SFX_PLATFORM_POSIX_OUTPUTS_H_

#include <sys/types.h>

#include <cstdint>

#include "platform/posix/signals.h"

namespace sfx {

class PosixPlatform;

namespace posix {

struct Output {
  TempFile* file = nullptr;  // nullptr: a free slot
  const PosixPlatform* owner = nullptr;
  off_t stored = 0;          // bytes in the file (gathered ones not counted)
  off_t queued = 0;          // bytes whose writeback to the disk has been started
  off_t flushed = 0;         // bytes stored when the last background flush began
  bool flushing = false;     // its background flush is handed over, not yet reaped
  uint16_t error = 0;        // writing gathered bytes failed: the output is lost
  uint16_t flush_error = 0;  // a background flush failed: commit reports it
};

inline constexpr unsigned output_capacity = temp_file_capacity;
extern Output outputs[output_capacity];

// The output written through fd, or nullptr.
Output* find_output(int fd);

// Waits for the output's background flush, if one is running, and keeps
// its error for the commit.
void reap_flush(Output& o);

}  // namespace posix
}  // namespace sfx

#endif  // SFX_PLATFORM_POSIX_OUTPUTS_H_
