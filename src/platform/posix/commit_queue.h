// The POSIX host's replaced outputs between their commit and their rename:
// each one's unnamed file held open with its path and its member's name, so
// that one syncfs makes a whole batch durable before the renames put it in
// place, in member order; the old files stay until then. Joined by commit,
// put in place by settle (output_files.cc) and by the signal handler before
// the process dies (see signals.h). Its steps are async-signal-safe.
#ifndef SFX_PLATFORM_POSIX_COMMIT_QUEUE_H_
#define SFX_PLATFORM_POSIX_COMMIT_QUEUE_H_

#include <errno.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>

#include "platform/posix/outputs.h"
#include "platform/posix/signals.h"
#include "platform/posix/temp_files.h"

namespace sfx::posix {

// A batch is due at 256 outputs or 64 MiB of their data: the renames never
// wait long, and a syncfs writes a bounded stretch.
inline constexpr unsigned queue_capacity = 256;
inline constexpr off_t queue_byte_limit = off_t{64} << 20;

struct QueuedOutput {
  int fd = 0;  // the unnamed file
  // Room for every path the stub makes: a destination prefix of 79 bytes
  // and an 8.3 name whose 11 characters may each become 3 bytes of UTF-8.
  char path[116] = {};
  char name[16] = {};  // the member's name, as create was given it
};

// Joined as the handler may find it at any time; put in place with the
// handled signals held, or by the handler.
struct CommitQueue {
  QueuedOutput entries[queue_capacity];
  unsigned count = 0;  // entries queued
  unsigned next = 0;   // the first one not yet put in place
  int error = 0;       // the batch's syncfs failed: none of it is put in place
  dev_t dev = 0;       // the file system they are all on
  off_t bytes = 0;
  char temp[temp_path_capacity] = {};  // the name an output takes before its rename
};
inline constinit CommitQueue commit_queue;

void finish_queue();

// Queues the unnamed file fd of `bytes` bytes, on the file system dev, to be
// put at path; false when it cannot join (the queue is full, or it is on
// another file system, or the path or name does not fit).
inline bool queue_add(CommitQueue& q, int fd, dev_t dev, const char* path, const char* name,
                      off_t bytes) {
  QueuedOutput& e = q.entries[q.count];
  const size_t path_size = strlen(path) + 1, name_size = strlen(name) + 1;
  if (q.count == queue_capacity || path_size > sizeof e.path || name_size > sizeof e.name ||
      (q.count > 0 && dev != q.dev))
    return false;
  e.fd = fd;
  memcpy(e.path, path, path_size);
  memcpy(e.name, name, name_size);
  q.bytes += bytes;
  q.dev = dev;
  signal_cleanup.finish = finish_queue;
  // The handler finds the entry whole once it counts.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  ++q.count;
  return true;
}

// Makes the queued files durable (one syncfs), then puts them in place in
// order (put_in_place) until one fails or none is left; behind the last one
// the queue is empty again. Returns 0, or the errno of the failure (or of
// the syncfs) with *failed its member's name, after which the old file
// stays and the new one is gone.
inline int queue_settle(CommitQueue& q, const char** failed) {
  if (q.next < q.count && syncfs(q.entries[q.next].fd) != 0 && q.error == 0) q.error = errno;
  int err = 0;
  while (err == 0 && q.next < q.count) {
    const QueuedOutput& e = q.entries[q.next++];
    q.temp[0] = '\0';
    err = put_in_place(e.fd, e.path, temp_mark, q.temp, sizeof q.temp, q.error);
    *failed = e.name;
  }
  if (q.next == q.count) {  // the batch is done: the next one starts afresh
    q.count = q.next = 0;
    q.error = 0;
    q.bytes = 0;
  }
  return err;
}

// Every queued output put in place, errors ignored: the signal handler's
// step, and the host's when it goes.
inline void finish_queue() {
  const char* failed;
  while (queue_settle(commit_queue, &failed) != 0) {
  }
}

}  // namespace sfx::posix

#endif  // SFX_PLATFORM_POSIX_COMMIT_QUEUE_H_
