// Temporary files beside their path: their names, their slots in the
// handler's record, and the steps that put them in place or remove them.
#include "platform/posix/temp_files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>  // rename
#include <string.h>
#include <sys/random.h>
#include <unistd.h>

namespace sfx {
namespace {

// Six random letters or digits per call. The generator is seeded once per
// process from the kernel (or, without entropy, from the process id and
// where the stack lies) and stepped per name, so a file costs no system call
// here; a name taken already is met by O_EXCL or linkat and another drawn.
void random_letters(char* out) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static uint64_t state = 0;
  static bool seeded = false;
  if (!seeded) {
    if (getrandom(&state, sizeof state, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof state))
      state = static_cast<uint64_t>(getpid()) << 40 ^ reinterpret_cast<uintptr_t>(out);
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
char* name_prefix(const char* path, const char* mark, size_t more, char* out, size_t out_size) {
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

}  // namespace

int link_unnamed(int fd, const char* name) {
  // AT_EMPTY_PATH names the file itself, for a privileged user; otherwise
  // /proc/self/fd/N does, at the cost of a walk through /proc. Refused
  // once, the first is not tried again.
  static bool through_proc = false;
  if (!through_proc) {
    if (linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) return EEXIST;
    through_proc = true;
  }
  static const char proc_fd_dir[] = "/proc/self/fd/";
  char proc_fd[sizeof proc_fd_dir + 10];
  char* p = proc_fd + sizeof proc_fd;
  *--p = '\0';
  unsigned v = static_cast<unsigned>(fd);
  do {
    *--p = static_cast<char>('0' + v % 10);
  } while ((v /= 10) != 0);
  p -= sizeof proc_fd_dir - 1;
  memcpy(p, proc_fd_dir, sizeof proc_fd_dir - 1);
  return linkat(AT_FDCWD, p, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

int link_beside(int fd, const char* path, const char* mark, char* temp, size_t size) {
  char* const end = name_prefix(path, mark, 6 + 1, temp, size);
  int err = ENAMETOOLONG;
  if (end != nullptr) {
    end[6] = '\0';
    for (int attempt = 0; attempt < 100; ++attempt) {
      random_letters(end);
      if ((err = link_unnamed(fd, temp)) != EEXIST) break;
    }
  }
  if (err != 0) temp[0] = '\0';
  return err;
}

TempFile* temp_create(const char* path, const char* mark, mode_t mode, bool unnamed) {
  SignalHold hold;
  TempFile* f = take_slot(path, mark);
  if (f == nullptr) return nullptr;
  char* end = name_prefix(path, mark, 6 + 1, f->temp, sizeof f->temp);
  if (end == nullptr) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  int fd = -1;
  if (unnamed) {
    // The prefix begins with DIR/. (or .), which names the directory itself.
    const char* slash = strrchr(path, '/');
    char* const cut = f->temp + (slash == nullptr ? 1 : slash - path + 2);
    const char kept = *cut;
    *cut = '\0';
    fd = ::open(f->temp, O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    *cut = kept;
    if (fd >= 0) f->temp[0] = '\0';
  }
  end[6] = '\0';
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    random_letters(end);
    fd = ::open(f->temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) return nullptr;
  }
  if (fd < 0) return nullptr;  // errno is EEXIST
  f->fd = fd;
  return f;
}

int put_in_place(int fd, const char* path, const char* mark, char* temp, size_t size, int err) {
  if (err == 0 && temp[0] == '\0') err = link_beside(fd, path, mark, temp, size);
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && rename(temp, path) != 0) err = errno;
  if (err != 0 && temp[0] != '\0') unlink(temp);
  return err;
}

int temp_commit(TempFile& f) {
  const int err = fsync(f.fd) == 0 ? 0 : errno;
  SignalHold hold;
  const int put = put_in_place(f.fd, f.path, f.mark, f.temp, sizeof f.temp, err);
  f.fd = -1;
  return put;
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
