// The buffered reader behind list and test. A read inside the buffer is a
// copy; one outside it fills the buffer from the read position, except a
// read as large as the buffer, which goes straight to the caller.
#include "sfxbuild/file_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sfxbuild/host_files.h"
#include "platform/posix/posix_platform.h"

namespace sfx {

FileReader::~FileReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileReader::open(const std::string& path, std::string* error) {
  struct stat st {};
  const int fd = open_regular_file(path, &st, error);
  if (fd < 0) return false;
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  path_ = path;
  size_ = static_cast<uint64_t>(st.st_size);
  position_ = 0;
  buffer_start_ = 0;
  buffer_fill_ = 0;
  if (!buffer_) buffer_ = std::make_unique<uint8_t[]>(buffer_size);
  return true;
}

ssize_t FileReader::read_at(uint64_t position, uint8_t* out, size_t count) {
  size_t got = 0;
  while (got < count) {
    const ssize_t n = ::pread(fd_, out + got, count - got, static_cast<off_t>(position + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

DosResult FileReader::read(Handle /*handle*/, uint8_t* buffer, uint16_t count) {
  DosResult r;
  while (r.value < count) {
    const uint64_t at = position_;
    const size_t want = count - r.value;
    size_t n = 0;
    if (at >= buffer_start_ && at < buffer_start_ + buffer_fill_) {
      n = std::min<size_t>(want, buffer_start_ + buffer_fill_ - at);
      std::memcpy(buffer + r.value, buffer_.get() + (at - buffer_start_), n);
    } else {
      const bool direct = want >= buffer_size;
      const ssize_t got =
          direct ? read_at(at, buffer + r.value, want) : read_at(at, buffer_.get(), buffer_size);
      if (got < 0) {
        r.error = dos_error_from_errno(errno);
        return r;
      }
      if (got == 0) break;  // the end of the file
      if (direct) {
        n = static_cast<size_t>(got);
      } else {
        buffer_start_ = at;
        buffer_fill_ = static_cast<size_t>(got);
        continue;
      }
    }
    r.value += static_cast<uint32_t>(n);
    position_ += n;
  }
  return r;
}

DosResult FileReader::seek_set(Handle /*handle*/, uint32_t position) {
  position_ = position;
  return {position, 0};
}

// As on the stub's host: a move never goes past 0xFFFFFFFF, nor back from a
// read position beyond it, and positions are told saturated.
DosResult FileReader::seek_forward(Handle /*handle*/, uint32_t offset) {
  constexpr uint64_t last = 0xFFFFFFFFu;
  if (offset != 0 && position_ < last) position_ = std::min(position_ + offset, last);
  return {static_cast<uint32_t>(std::min(position_, last)), 0};
}

}  // namespace sfx
