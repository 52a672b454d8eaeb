// The POSIX host's writes to an output: its first bytes go out as they come,
// the rest gathered into writes of gather_capacity bytes; a full MiB is
// handed to the disk as soon as it is written and a background flush runs
// every few MiB, so that the commit's fsync waits only for the last stretch.
// A write to any other handle goes straight to write(2).
#include <aio.h>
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

// Each output's background fdatasync (aiocb may not sit inside a struct).
aiocb g_flush[posix::output_capacity];
aiocb& flush_of(Output& o) { return g_flush[&o - posix::outputs]; }

// Handing bytes to the disk is not all of the wait: a disk with a write
// cache (a virtual disk always) takes them to stable storage only when the
// fsync asks, at about the speed it takes new bytes, so a large member's
// fsync waited for every MiB of it. A background fdatasync every few MiB,
// one at a time, moves that work to the time the member is decoded; the
// commit's fsync then covers the last stretch and the file's metadata.
constexpr off_t flush_step = 4 << 20;

// The commit's fsync waits for the disk to take every byte of the file.
// Handing each full MiB to the disk as soon as it is written lets the disk
// work while the member is still being decoded, so that wait is short; a
// small file costs no call here.
constexpr off_t writeback_step = 1 << 20;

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

void start_writeback(Output& o, int fd) {
#ifdef SYNC_FILE_RANGE_WRITE
  if (o.stored - o.queued < writeback_step) return;
  sync_file_range(fd, o.queued, o.stored - o.queued, SYNC_FILE_RANGE_WRITE);
  o.queued = o.stored;
#endif
  if (o.stored - o.flushed < flush_step) return;
  aiocb& flush = flush_of(o);
  if (o.flushing && aio_error(&flush) == EINPROGRESS) return;  // one at a time
  posix::reap_flush(o);
  memset(&flush, 0, sizeof flush);
  flush.aio_fildes = fd;
  flush.aio_sigevent.sigev_notify = SIGEV_NONE;
  o.flushing = aio_fsync(O_DSYNC, &flush) == 0;  // refused: the commit's fsync does it all
  o.flushed = o.stored;
}

}  // namespace

void posix::reap_flush(Output& o) {
  if (!o.flushing) return;
  aiocb& flush = flush_of(o);
  const aiocb* const list[1] = {&flush};
  int state;
  while ((state = aio_error(&flush)) == EINPROGRESS) aio_suspend(list, 1, nullptr);
  if (aio_return(&flush) != 0 && o.flush_error == 0)
    o.flush_error = dos_error_from_errno(state > 0 ? state : EIO);
  o.flushing = false;
}

void PosixPlatform::flush_gathered(bool last) {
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
  if (!last) start_writeback(*o, gather_fd_);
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
    if (r.ok()) {
      o->stored += r.value;
      start_writeback(*o, handle);
    }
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
