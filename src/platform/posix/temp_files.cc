// Temporary files beside their path: their names, their slots in the
// handler's record, and the steps that put them in place or remove them.
#include "platform/posix/temp_files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>  // rename
#include <string.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

namespace sfx {
namespace {

// Six random letters or digits per call. The generator is seeded once per
// process from the kernel (or, without entropy, from the time and the
// process id) and stepped per name, so a file costs no system call here; a
// name taken already is met by O_EXCL and another one drawn.
void random_letters(char* out) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static uint64_t state = 0;
  static bool seeded = false;
  if (!seeded) {
    if (getrandom(&state, sizeof state, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof state)) {
      struct timespec ts;
      clock_gettime(CLOCK_REALTIME, &ts);
      state = static_cast<uint64_t>(ts.tv_nsec) ^ (static_cast<uint64_t>(ts.tv_sec) << 20) ^
              (static_cast<uint64_t>(getpid()) << 40);
    }
    seeded = true;
  }
  // splitmix64: every step gives well-mixed bits even from a poor seed.
  uint64_t x = state += 0x9E3779B97F4A7C15u;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  x ^= x >> 31;
  for (int i = 0; i < 6; ++i) {
    out[i] = letters[x % (sizeof letters - 1)];
    x /= sizeof letters - 1;
  }
}

// Writes the start of a temporary name beside path into out: its directory,
// a dot, its base name and the mark. Returns the end, or nullptr when that
// and `more` bytes after it (the NUL included) do not fit out_size.
[[gnu::always_inline]] inline char* name_prefix(const char* path, const char* mark, size_t more,
                                                char* out, size_t out_size) {
  const char* slash = strrchr(path, '/');
  const size_t dir_len = slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
  const size_t base_len = strlen(path + dir_len);
  const size_t mark_len = strlen(mark);
  if (dir_len + 1 + base_len + mark_len + more > out_size) return nullptr;
  char* p = out;
  memcpy(p, path, dir_len);
  p += dir_len;
  *p++ = '.';
  memcpy(p, path + dir_len, base_len);
  p += base_len;
  memcpy(p, mark, mark_len);
  return p + mark_len;
}

// A free slot of the record, taken for path; nullptr with errno set when
// there is none or path does not fit. Called with the signals held.
[[gnu::always_inline]] inline TempFile* take_slot(const char* path, const char* mark) {
  const size_t size = strlen(path) + 1;
  if (size > temp_path_capacity) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  for (TempFile& f : signal_cleanup.files) {
    if (f.fd < 0) {
      memcpy(f.path, path, size);
      f.mark = mark;
      return &f;
    }
  }
  errno = EMFILE;
  return nullptr;
}

// Writes v in decimal at p and returns the end.
char* put_decimal(char* p, unsigned long v) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) *p++ = digits[--n];
  return p;
}

// Gives an unnamed file the name that the rename moves over its path.
int link_unnamed(TempFile& f) {
  static const char proc_fd_dir[] = "/proc/self/fd/";
  char proc_fd[sizeof proc_fd_dir + 20];
  memcpy(proc_fd, proc_fd_dir, sizeof proc_fd_dir - 1);
  *put_decimal(proc_fd + sizeof proc_fd_dir - 1, static_cast<unsigned long>(f.fd)) = '\0';
  // The process id, '-', the attempt and the NUL: 24 bytes at most.
  char* const end = name_prefix(f.path, f.mark, 24, f.temp, sizeof f.temp);
  if (end == nullptr) return ENAMETOOLONG;
  char* const number = put_decimal(end, static_cast<unsigned long>(getpid()));
  *number = '-';
  for (unsigned attempt = 0;; ++attempt) {
    *put_decimal(number + 1, attempt) = '\0';
    if (linkat(AT_FDCWD, proc_fd, AT_FDCWD, f.temp, AT_SYMLINK_FOLLOW) == 0 ||
        linkat(f.fd, "", AT_FDCWD, f.temp, AT_EMPTY_PATH) == 0)
      return 0;
    if (errno != EEXIST || attempt == 100) {
      const int err = errno;
      f.temp[0] = '\0';
      return err;
    }
  }
}

}  // namespace

TempFile* temp_create(const char* path, const char* mark, mode_t mode) {
  SignalHold hold;
  TempFile* f = take_slot(path, mark);
  if (f == nullptr) return nullptr;
  char* end = name_prefix(path, mark, 6 + 1, f->temp, sizeof f->temp);
  if (end == nullptr) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  end[6] = '\0';
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    random_letters(end);
    fd = ::open(f->temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) return nullptr;
  }
  if (fd < 0) return nullptr;  // errno is EEXIST
  f->fd = fd;
  return f;
}

TempFile* temp_create_unnamed(const char* path, const char* mark, mode_t mode) {
  char dir[temp_path_capacity] = ".";
  if (const char* slash = strrchr(path, '/')) {
    const size_t dir_len = static_cast<size_t>(slash - path) + 1;
    if (dir_len >= sizeof dir) {
      errno = ENAMETOOLONG;
      return nullptr;
    }
    memcpy(dir, path, dir_len);
    dir[dir_len] = '\0';
  }
  {
    SignalHold hold;
    TempFile* f = take_slot(path, mark);
    if (f == nullptr) return nullptr;
    const int fd = ::open(dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd >= 0) {
      f->temp[0] = '\0';
      f->name_unnamed = link_unnamed;
      f->fd = fd;
      return f;
    }
  }
  return temp_create(path, mark, mode);
}

int temp_commit(TempFile& f) {
  int err = fsync(f.fd) == 0 ? 0 : errno;
  SignalHold hold;
  if (err == 0 && f.temp[0] == '\0') err = f.name_unnamed(f);
  if (::close(f.fd) != 0 && err == 0) err = errno;
  if (err == 0 && rename(f.temp, f.path) != 0) err = errno;
  if (err != 0 && f.temp[0] != '\0') unlink(f.temp);
  f.fd = -1;
  return err;
}

void temp_discard(TempFile& f) {
  const int fd = f.fd;
  {
    SignalHold hold;
    if (f.temp[0] != '\0') unlink(f.temp);
    f.fd = -1;
  }
  ::close(fd);
}

}  // namespace sfx
