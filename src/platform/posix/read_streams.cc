// The POSIX host's reads: a handle of a regular file keeps its position and
// a window of its bytes, so that seeks cost no system call and neither do
// reads the window holds; other handles are read and positioned directly.
// The scan's one-byte reads and the driver's chunks both run through here.
#include "platform/posix/posix_platform.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/posix/dos_results.h"
#include "platform/posix/outputs.h"

namespace sfx {

using posix::failure;
using posix::from_errno;
using posix::saturate;
using posix::success;

namespace {

// A copy out of a read window. The resynchronising scan reads one byte at a
// time, and a string instruction (what memcpy of an unknown size becomes
// when compiled for size) takes longer to start than such a read takes.
void copy_out(uint8_t* to, const uint8_t* from, size_t n) {
  if (n > 32) {
    memcpy(to, from, n);
    return;
  }
  for (size_t i = 0; i < n; ++i) to[i] = from[i];
}

}  // namespace

DosResult PosixPlatform::open_read(const char* name) {
  char path[path_capacity];
  if (!host_path(name, path, sizeof path)) return failure(dos_error::path_not_found);
  forget_probe();
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return from_errno();
  if (fd >= invalid_handle) {
    ::close(fd);
    return failure(dos_error::too_many_open_files);
  }
  struct stat st;
  ReadStream* slot = find_stream(invalid_handle);
  if (slot != nullptr && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    slot->fd = fd;
    slot->start = 0;
    slot->length = 0;
    slot->position = 0;
    slot->dev = st.st_dev;
    slot->ino = st.st_ino;
  }
  return success(static_cast<uint32_t>(fd));
}

ssize_t PosixPlatform::read_at(int fd, uint8_t* buffer, size_t count, off_t pos) {
  return ::pread(fd, buffer, count, pos);
}

DosResult PosixPlatform::read_exact(ReadStream& s, uint8_t* buffer, size_t count) {
  size_t got = 0;
  while (got < count) {
    const ssize_t n = read_at(s.fd, buffer + got, count - got, s.position);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return from_errno();
    if (n == 0) break;
    got += static_cast<size_t>(n);
    s.position += n;
  }
  return success(static_cast<uint32_t>(got));
}

DosResult PosixPlatform::read_stream(ReadStream& s, uint8_t* buffer, uint16_t count) {
  uint32_t got = 0;
  for (;;) {
    // What the window holds at the position.
    if (s.position >= s.start && s.position < s.start + static_cast<off_t>(s.length)) {
      const size_t held = s.length - static_cast<size_t>(s.position - s.start);
      const size_t n = held < count - got ? held : count - got;
      copy_out(buffer + got, s.data + (s.position - s.start), n);
      got += static_cast<uint32_t>(n);
      s.position += static_cast<off_t>(n);
    }
    if (got == count) break;
    const size_t need = count - got;
    if (need >= read_window / 2) {
      // Large: straight into the caller's buffer, no copy.
      const DosResult r = read_exact(s, buffer + got, need);
      if (!r.ok()) return r;
      got += r.value;
      break;
    }
    if (s.data == nullptr) s.data = static_cast<uint8_t*>(malloc(read_window));
    ssize_t n = -1;
    if (s.data != nullptr) {
      do {
        n = read_at(s.fd, s.data, read_window, s.position);
      } while (n < 0 && errno == EINTR);
    }
    if (n < 0) {
      // The read-ahead failed (or has no memory): read only the bytes asked
      // for, so that an error is reported only when they hold it.
      s.length = 0;
      const DosResult r = read_exact(s, buffer + got, need);
      if (!r.ok()) return r;
      got += r.value;
      break;
    }
    s.start = s.position;
    s.length = static_cast<size_t>(n);
    if (n == 0) break;  // the end of the file
  }
  return success(got);
}

DosResult PosixPlatform::read(Handle handle, uint8_t* buffer, uint16_t count) {
  if (text_view_ != TextView::raw) write_out();  // on a terminal: lets the progress bar move
  ReadStream* s = find_stream(handle);
  if (s == nullptr) return read_direct(handle, buffer, count);
  // The common case of the scan and the header reads: all in the window (a
  // position in front of it wraps around to a large offset).
  const size_t at = static_cast<size_t>(s->position - s->start);
  if (at < s->length && count <= s->length - at) {
    copy_out(buffer, s->data + at, count);
    s->position += count;
    return success(count);
  }
  return read_stream(*s, buffer, count);
}

DosResult PosixPlatform::read_direct(Handle handle, uint8_t* buffer, uint16_t count) {
  uint32_t got = 0;
  while (got < count) {
    ssize_t n = ::read(handle, buffer + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return from_errno();
    if (n == 0) break;
    got += static_cast<uint32_t>(n);
  }
  return success(got);
}

DosResult PosixPlatform::seek_set(Handle handle, uint32_t position) {
  if (ReadStream* s = find_stream(handle)) {
    s->position = static_cast<off_t>(position);
    return success(position);
  }
  off_t pos = lseek(handle, static_cast<off_t>(position), SEEK_SET);
  if (pos < 0) return from_errno();
  return success(saturate(pos));
}

DosResult PosixPlatform::seek_forward(Handle handle, uint32_t offset) {
  ReadStream* s = find_stream(handle);
  off_t cur = s != nullptr ? s->position : lseek(handle, 0, SEEK_CUR);
  if (cur < 0) return from_errno();
  if (offset == 0) return success(saturate(cur));
  off_t target = cur + static_cast<off_t>(offset);
  if (target > static_cast<off_t>(0xFFFFFFFF)) target = static_cast<off_t>(0xFFFFFFFF);
  if (target < cur) target = cur;  // already past the 32-bit range: stay
  if (s != nullptr) {
    s->position = target;
    return success(saturate(target));
  }
  off_t pos = lseek(handle, target, SEEK_SET);
  if (pos < 0) return from_errno();
  return success(saturate(pos));
}

uint32_t PosixPlatform::skip_held(Handle handle, uint8_t stop) {
  ReadStream* s = find_stream(handle);
  if (s == nullptr) return 0;
  const size_t at = static_cast<size_t>(s->position - s->start);
  if (at >= s->length) return 0;
  const uint8_t* from = s->data + at;
  const void* hit = memchr(from, stop, s->length - at);
  const size_t passed = hit != nullptr
                            ? static_cast<size_t>(static_cast<const uint8_t*>(hit) - from)
                            : s->length - at;
  s->position += static_cast<off_t>(passed);
  return static_cast<uint32_t>(passed);
}

void PosixPlatform::close(Handle handle) {
  // An output closed without commit is discarded, never left half written.
  if (posix::find_output(handle) != nullptr) return discard(handle);
  forget_probe();
  if (ReadStream* s = find_stream(handle)) {
    free(s->data);
    *s = ReadStream();
  }
  ::close(handle);
}

}  // namespace sfx
