// The POSIX host's writes to an output: its first bytes go out as they come,
// the rest gathered into writes of gather_capacity bytes; a large output has
// its size reserved first. A write to any other handle goes straight to
// write(2).
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/posix/dos_results.h"
#include "platform/posix/outputs.h"
#include "platform/posix/posix_platform.h"

namespace sfx {

using posix::failure;
using posix::from_errno;
using posix::Output;
using posix::success;

namespace {

// write(2) until all count bytes are stored; value is the number stored
// (fewer when the disk is full; the error when none was).
DosResult write_fully(int fd, const uint8_t* buffer, size_t count) {
  size_t put = 0;
  while (put < count) {
    ssize_t n = ::write(fd, buffer + put, count - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that stored some bytes reports their count; the caller sees
      // the short count as a full disk.
      if (put > 0 || n == 0) break;
      return from_errno();
    }
    put += static_cast<size_t>(n);
  }
  return success(static_cast<uint32_t>(put));
}

}  // namespace

void PosixPlatform::expect_size(Handle handle, uint32_t bytes) {
  // Blocks reserved at once cost ext4 less than block by block as the
  // writes come; the size stays what the writes make it.
  if (bytes > gather_capacity) fallocate(handle, FALLOC_FL_KEEP_SIZE, 0, bytes);
}

void PosixPlatform::flush_gathered() {
  Output* o = posix::find_output(gather_fd_);
  const size_t count = gathered_;
  gathered_ = 0;
  if (o == nullptr || count == 0) return;
  const DosResult r = write_fully(gather_fd_, gather_, count);
  if (!r.ok() || r.value < count) {
    if (o->error == 0) o->error = r.ok() ? dos_error::disk_full : r.error;
    return;
  }
  o->stored += static_cast<off_t>(count);
}

DosResult PosixPlatform::write(Handle handle, const uint8_t* buffer, uint16_t count) {
  Output* o = posix::find_output(handle);
  if (o == nullptr || o->owner != this) return write_fully(handle, buffer, count);
  if (o->error != 0) return failure(o->error);
  if (gather_fd_ != handle) {
    flush_gathered();
    gather_fd_ = handle;
  }
  const bool first_bytes = o->stored < static_cast<off_t>(gather_capacity);
  if (gathered_ == 0 && !first_bytes && gather_ == nullptr)
    gather_ = static_cast<uint8_t*>(malloc(gather_capacity));
  if (gathered_ == 0 && (first_bytes || gather_ == nullptr)) {
    // The first bytes go out as they come; so does everything when there
    // is no memory to gather in.
    const DosResult r = write_fully(handle, buffer, count);
    if (r.ok()) o->stored += r.value;
    return r;
  }
  size_t taken = 0;
  while (taken < count) {
    const size_t room = gather_capacity - gathered_;
    const size_t n = room < count - taken ? room : count - taken;
    memcpy(gather_ + gathered_, buffer + taken, n);
    gathered_ += n;
    taken += n;
    if (gathered_ == gather_capacity) {
      flush_gathered();
      // A gathered write that failed fails this write: the error is seen as
      // early as it can be.
      if (o->error != 0) return failure(o->error);
    }
  }
  return success(count);
}

}  // namespace sfx
