// The POSIX host's outputs by name: the safety rules of create (what may be
// replaced and with which permission bits), the look at an output's path
// that file_exists, same_file and create share, commit (a new file linked at
// once, a replaced one queued), settle and discard over the temporary files,
// and the member's time stamp. The writes themselves are in
// gathered_writes.cc, the queue's steps in commit_queue.h.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/commit_queue.h"
#include "platform/posix/dos_results.h"
#include "platform/posix/outputs.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/temp_files.h"

namespace sfx {

using posix::failure;
using posix::from_errno;
using posix::Output;
using posix::success;

namespace posix {

constinit Output outputs[output_capacity];

Output* find_output(int fd) {
  if (fd < 0) return nullptr;
  for (Output& o : outputs)
    if (o.file != nullptr && o.file->fd == fd) return &o;
  return nullptr;
}

}  // namespace posix

bool PosixPlatform::output_path(const char* name, uint16_t name_at, char* out) const {
  return output_host_path(name, name_at, names_utf8_, out, path_capacity);
}

int PosixPlatform::probe(const char* path, struct stat* st) {
  if (!probe_valid_ || strcmp(path, probe_path_) != 0) {
    probe_errno_ = lstat(path, &probe_stat_) == 0 ? 0 : errno;
    memcpy(probe_path_, path, strlen(path) + 1);
    probe_valid_ = true;
  }
  *st = probe_stat_;
  return probe_errno_;
}

bool PosixPlatform::file_exists(const char* name, uint16_t name_at) {
  char path[path_capacity];
  struct stat st;
  return output_path(name, name_at, path) && probe(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

bool PosixPlatform::same_file(const char* name, uint16_t name_at, Handle handle) {
  char path[path_capacity];
  struct stat a, b;
  if (!output_path(name, name_at, path) || probe(path, &a) != 0) return false;
  if (const ReadStream* s = find_stream(handle)) return a.st_dev == s->dev && a.st_ino == s->ino;
  return fstat(handle, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

DosResult PosixPlatform::create(const char* name, uint16_t name_at) {
  char path[path_capacity];
  if (!output_path(name, name_at, path)) return failure(dos_error::path_not_found);
  mode_t keep_mode = 0;  // the permission bits of a file being replaced (never 0)
  struct stat st;
  const int probed = probe(path, &st);
  forget_probe();
  if (probed == 0) {
    if (S_ISREG(st.st_mode)) {
      // A file without write bits is read-only, even for root; one the user
      // may not write is refused as it was when it was opened for writing.
      if ((st.st_mode & 0222) == 0) return failure(dos_error::access_denied);
      if (faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0) return from_errno();
      keep_mode = st.st_mode & 0777;
    } else if (!S_ISLNK(st.st_mode)) {
      // Directories, devices, FIFOs and sockets are never written into or
      // replaced; a symbolic link is replaced at commit, never followed.
      return failure(dos_error::access_denied);
    }
  } else if (probed != ENOENT) {
    return failure(dos_error_from_errno(probed));
  }

  Output* slot = nullptr;
  for (Output& o : posix::outputs)
    if (o.file == nullptr && slot == nullptr) slot = &o;
  if (slot == nullptr) return failure(dos_error::too_many_open_files);
  TempFile* file = temp_create(path, posix::temp_mark, 0666, true);
  if (file == nullptr) return from_errno();
  const int fd = file->fd;
  if (fd >= invalid_handle) {
    temp_discard(*file);
    return failure(dos_error::too_many_open_files);
  }
  // The old file's permission bits from the start (the data goes through fd);
  // a file system without them leaves the new file's.
  if (keep_mode != 0) fchmod(fd, keep_mode);
  *slot = {file, this, 0, st.st_dev, name + name_at, probed == 0, 0};
  return success(static_cast<uint32_t>(fd));
}

DosResult PosixPlatform::commit(Handle handle) {
  Output* o = posix::find_output(handle);
  if (o == nullptr) return failure(dos_error::invalid_handle);
  forget_probe();
  if (gather_fd_ == handle) flush_gathered();
  TempFile& f = *o->file;
  o->file = nullptr;
  if (o->error != 0) {
    temp_discard(f);
    return failure(o->error);
  }
  // A new unnamed file is linked at its path now, unsynced. A replaced one
  // waits in the queue until its data is on the disk. One that cannot wait
  // (a named file, a full queue, a new one whose path was taken meanwhile)
  // is synced and renamed now.
  int err = EEXIST;
  if (f.temp[0] == '\0') {
    if (!o->replacing)
      err = link_unnamed(handle, f.path);
    else if (posix::queue_add(posix::commit_queue, handle, o->dev, f.path, o->name, o->stored))
      err = -1;
    if (err != EEXIST) f.fd = -1;
  }
  if (err == EEXIST)
    err = temp_commit(f);
  else if (err >= 0)
    ::close(handle);
  if (err > 0) return failure(dos_error_from_errno(err));
  return success(0);
}

DosResult PosixPlatform::settle(bool all, const char** name) {
  posix::CommitQueue& q = posix::commit_queue;
  *name = nullptr;
  if (!all && q.count < posix::queue_capacity && q.bytes < posix::queue_byte_limit)
    return success(0);
  forget_probe();
  SignalHold hold;
  const char* failed;
  const int err = posix::queue_settle(q, &failed);
  if (err == 0) return success(0);
  // The output committed last has just shown its "Finished. ": its error
  // follows as its commit's would.
  if (all || q.count != 0) *name = failed;
  return failure(dos_error_from_errno(err));
}

void PosixPlatform::finish_outputs() {
  posix::finish_queue();
  // Full durability: everything written is on the disk, the directory
  // entries too, before the program ends.
  const char* asked = getenv("SFX_SYNC");
  if (sync_ || (asked != nullptr && asked[0] == '1')) sync();
}

void PosixPlatform::discard(Handle handle) {
  forget_probe();
  if (gather_fd_ == handle) gathered_ = 0;  // never written
  Output* o = posix::find_output(handle);
  if (o == nullptr) {
    ::close(handle);
    return;
  }
  temp_discard(*o->file);
  o->file = nullptr;
}

void PosixPlatform::set_file_time(Handle handle, uint16_t date, uint16_t time) {
  // Gathered bytes first: a write after the time stamp would move it. They
  // are the output's last: its commit follows.
  if (gather_fd_ == handle) flush_gathered();
  const time_t t = host_time_of_dos(date, time);
  if (t == static_cast<time_t>(-1)) return;  // no valid time: leave it as it is
  struct timespec ts[2];
  ts[0].tv_sec = t;
  ts[0].tv_nsec = 0;
  ts[1] = ts[0];
  futimens(handle, ts);
}

}  // namespace sfx
