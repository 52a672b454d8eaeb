// Positioned reads of the file behind list, test and extract, each retried
// across interruptions and carried on until the count or the end of the
// file.
#include "sfxbuild/file_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/posix_platform.h"
#include "sfxbuild/host_files.h"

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
  read_errno_ = 0;
  return true;
}

int64_t FileReader::read_at(uint64_t position, uint8_t* out, size_t count) {
  size_t got = 0;
  while (got < count) {
    const ssize_t n = ::pread(fd_, out + got, count - got, static_cast<off_t>(position + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      read_errno_ = errno;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(got);
}

ReadFailure FileReader::last_failure() const {
  return {dos_error_from_errno(read_errno_), std::strerror(read_errno_)};
}

}  // namespace sfx
