// Host file handling for sfxbuild: input discovery, guarded reads and
// outputs that appear whole or not at all.
#include "sfxbuild/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace sfx {
namespace {

std::string errno_text() { return std::strerror(errno); }

// The temporary output while it has a name, for the signal handler.
char temp_path[4096];

void remove_temp_and_die(int sig) {
  if (temp_path[0] != '\0') ::unlink(temp_path);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Holds the cleanup signals back while a finished output is linked and
// renamed, so that no signal can come between the two and leave the link.
class SignalBlock {
 public:
  SignalBlock() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : cleanup_signals) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalBlock() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  sigset_t old_;
};

bool write_all(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::string join_path(const std::string& dir, const std::string& name) {
  return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Adds the regular files below `dir` to *out, taking each directory's
// entries in byte order so that the warnings come in a fixed order.
bool walk_directory(const std::string& dir, const struct stat* skip, std::vector<InputFile>* out,
                    std::vector<std::string>* warnings, std::string* error) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    *error = dir + ": " + errno_text();
    return false;
  }
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (e == nullptr) break;
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const int read_errno = errno;
  ::closedir(d);
  if (read_errno != 0) {
    *error = dir + ": " + std::strerror(read_errno);
    return false;
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = join_path(dir, name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      *error = path + ": " + errno_text();
      return false;
    }
    const bool link = S_ISLNK(st.st_mode);
    if (link && ::stat(path.c_str(), &st) != 0) {
      warnings->push_back(path + ": a symbolic link to nothing, skipped");
    } else if (S_ISDIR(st.st_mode) && link) {
      warnings->push_back(path + ": a symbolic link to a directory, not entered");
    } else if (S_ISDIR(st.st_mode)) {
      if (!walk_directory(path, skip, out, warnings, error)) return false;
    } else if (!S_ISREG(st.st_mode)) {
      warnings->push_back(path + ": " + file_kind(st.st_mode) + ", skipped");
    } else if (skip != nullptr && same_file(st, *skip)) {
      warnings->push_back(path + ": the output itself, skipped");
    } else {
      out->push_back({path, st});
    }
  }
  return true;
}

}  // namespace

std::string dir_part(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string base_part(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char* file_kind(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "a special file";
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string too_large(const std::string& path, uint64_t size, const char* what, uint64_t limit) {
  return path + ": too large (" + std::to_string(size) + " bytes; " + what + " at most " +
         std::to_string(limit) + ")";
}

int open_regular_file(const std::string& path, struct stat* st, std::string* error) {
  if (::stat(path.c_str(), st) != 0) {
    *error = path + ": " + errno_text();
    return -1;
  }
  if (!S_ISREG(st->st_mode)) {
    *error = path + ": not a regular file (" + file_kind(st->st_mode) + ")";
    return -1;
  }
  // O_NONBLOCK: should the path have become a FIFO since, the open does
  // not wait for a writer; fstat then finds it is no longer the file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *error = path + ": " + errno_text();
    return -1;
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) {
    *error = path + ": " + errno_text();
  } else if (!S_ISREG(opened.st_mode) || !same_file(opened, *st)) {
    *error = path + ": changed while it was opened";
  } else {
    *st = opened;
    return fd;
  }
  ::close(fd);
  return -1;
}

bool read_file(const std::string& path, uint64_t limit, const char* what, std::vector<uint8_t>* out,
               struct stat* st, std::string* error) {
  out->clear();
  const int fd = open_regular_file(path, st, error);
  if (fd < 0) return false;
  bool ok = true;
  if (static_cast<uint64_t>(st->st_size) > limit) {
    *error = too_large(path, static_cast<uint64_t>(st->st_size), what, limit);
    ok = false;
  }
  if (ok) out->reserve(static_cast<size_t>(st->st_size));
  uint8_t buffer[65536];
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = path + ": " + errno_text();
      ok = false;
    } else if (n == 0) {
      break;
    } else if (out->size() + static_cast<size_t>(n) > limit) {
      *error = path + ": too large (grew while read; " + what + " at most " +
               std::to_string(limit) + ")";
      ok = false;
    } else {
      out->insert(out->end(), buffer, buffer + n);
    }
  }
  ::close(fd);
  return ok;
}

bool collect_inputs(std::span<const std::string> args, bool recursive, const struct stat* skip,
                    std::vector<InputFile>* out, std::vector<std::string>* warnings,
                    std::string* error) {
  out->clear();
  for (const std::string& arg : args) {
    struct stat st {};
    if (::stat(arg.c_str(), &st) != 0) {
      *error = arg + ": " + errno_text();
      return false;
    }
    if (S_ISREG(st.st_mode)) {
      out->push_back({arg, st});
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      *error = arg + ": not a regular file (" + file_kind(st.st_mode) + ")";
      return false;
    }
    if (!recursive) {
      *error = arg + ": not a regular file (a directory; -r packs the files below it)";
      return false;
    }
    std::vector<InputFile> found;
    if (!walk_directory(arg, skip, &found, warnings, error)) return false;
    std::sort(found.begin(), found.end(),
              [](const InputFile& a, const InputFile& b) { return a.path < b.path; });
    out->insert(out->end(), found.begin(), found.end());
  }
  return true;
}

bool write_file_atomic(const std::string& path, std::span<const uint8_t> data, mode_t mode,
                       std::string* error) {
  const std::string base = base_part(path);
  if (base.empty() || base == "." || base == "..") {
    *error = path + ": names a directory, not a file";
    return false;
  }
  const std::string dir = dir_part(path).empty() ? "." : dir_part(path);
  const std::string temp_pattern = dir_part(path) + "." + base + ".tmp-XXXXXX";
  if (temp_pattern.size() + 24 >= sizeof temp_path) {
    *error = path + ": path too long";
    return false;
  }

  // Unnamed while it is written: then even SIGKILL leaves nothing.
  int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  const bool unnamed = fd >= 0;
  if (!unnamed) {
    std::memcpy(temp_path, temp_pattern.c_str(), temp_pattern.size() + 1);
    fd = ::mkstemp(temp_path);
    if (fd < 0) {
      *error = path + ": cannot create a file in its directory: " + errno_text();
      temp_path[0] = '\0';
      return false;
    }
  }
  bool ok = write_all(fd, data.data(), data.size()) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  if (!ok) *error = path + ": " + errno_text();

  {
    const SignalBlock block;
    // The finished file's name beside the target, which the rename moves
    // over it (linkat cannot replace an existing file).
    std::string linked = unnamed ? std::string() : std::string(temp_path);
    if (ok && unnamed) {
      const std::string proc_fd = "/proc/self/fd/" + std::to_string(fd);
      const std::string prefix = temp_pattern.substr(0, temp_pattern.size() - 6);
      for (unsigned attempt = 0; linked.empty(); ++attempt) {
        const std::string name =
            prefix + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        if (::linkat(AT_FDCWD, proc_fd.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
            ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) {
          linked = name;
        } else if (errno != EEXIST || attempt == 100) {
          *error = path + ": " + errno_text();
          ok = false;
          break;
        }
      }
    }
    if (::close(fd) != 0 && ok) {
      *error = path + ": " + errno_text();
      ok = false;
    }
    if (ok && ::rename(linked.c_str(), path.c_str()) != 0) {
      *error = path + ": " + errno_text();
      ok = false;
    }
    if (!ok && !linked.empty()) ::unlink(linked.c_str());
    temp_path[0] = '\0';
  }
  if (ok) {
    // Make the rename itself durable; a failure here loses nothing written.
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
  }
  return ok;
}

void install_cleanup_handlers() {
  std::signal(SIGXFSZ, SIG_IGN);
  for (int sig : cleanup_signals) std::signal(sig, remove_temp_and_die);
}

mode_t default_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace sfx
