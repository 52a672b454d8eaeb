// Host file handling for sfxbuild: input discovery, guarded reads and
// outputs that appear whole or not at all (over the POSIX host's temporary
// files and their signal cleanup).
#include "sfxbuild/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/posix/temp_files.h"

namespace sfx {
namespace {

// Reads errno as it stands, so it must run before any other call that may change it.
std::string errno_text() { return std::strerror(errno); }

// The temporary files' mark: an output of NAME is written as .NAME.tmp-XXXXXX.
constexpr char temp_mark[] = ".tmp-";

// Carries on after short writes and interruptions until all is written; zero bytes succeed without
// a write. On false, errno holds the reason, which the caller turns into its message.
bool write_all(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing sets no errno, so one is supplied; otherwise the message would
      // show a stale reason.
      if (n == 0) errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Adds a slash only where `dir` lacks one: "docs" and "docs/" with "a" both give "docs/a".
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
  // The names are gathered and the directory closed before any subdirectory is entered, so a deep
  // tree holds only one directory open at a time.
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    const dirent* e = ::readdir(d);
    if (e == nullptr) break;
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  // Saved at once, because closedir may change errno.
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
    // lstat shows whether the entry itself is a link; for a link, the stat below then overwrites
    // `st` with its target's status. The later tests thus judge the target, and a link to a
    // regular file is packed with the target's size and time.
    if (::lstat(path.c_str(), &st) != 0) {
      *error = path + ": " + errno_text();
      return false;
    }
    const bool link = S_ISLNK(st.st_mode);
    if (link && ::stat(path.c_str(), &st) != 0) {
      warnings->push_back(path + ": a symbolic link to nothing, skipped");
    } else if (S_ISDIR(st.st_mode) && link) {
      // Must be tested before the plain directory case: entering links could loop for ever on one
      // that points to a parent.
      warnings->push_back(path + ": a symbolic link to a directory, not entered");
    } else if (S_ISDIR(st.st_mode)) {
      if (!walk_directory(path, skip, out, warnings, error)) return false;
    } else if (!S_ISREG(st.st_mode)) {
      warnings->push_back(path + ": " + file_kind(st.st_mode) + ", skipped");
    } else if (skip != nullptr && same_file(st, *skip)) {
      // Compared by device and inode, so the output is also recognised under another name, through
      // a link for instance. A null `skip` turns the test off.
      warnings->push_back(path + ": the output itself, skipped");
    } else {
      out->push_back({path, st});
    }
  }
  return true;
}

}  // namespace

// The slash stays, so dir_part and base_part joined give `path` again: "out/a.sfx" splits into
// "out/" and "a.sfx", "docs/" into "docs/" and an empty name.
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

// The caller owns the returned descriptor and must close it. On success *st comes from the open
// file, not from the earlier look at the path.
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

// On false, *out may hold the part read so far; an empty file succeeds with *out empty.
bool read_file(const std::string& path, uint64_t limit, const char* what, std::vector<uint8_t>* out,
               struct stat* st, std::string* error) {
  out->clear();
  const int fd = open_regular_file(path, st, error);
  if (fd < 0) return false;
  bool ok = true;
  // Checked before the reserve, so that an oversized file costs no memory.
  if (static_cast<uint64_t>(st->st_size) > limit) {
    *error = too_large(path, static_cast<uint64_t>(st->st_size), what, limit);
    ok = false;
  }
  if (ok) out->reserve(static_cast<size_t>(st->st_size));
  uint8_t buffer[65536];
  // Reads to the real end and not to st_size, since the file may change meanwhile; the limit is
  // therefore tested again before each block is added.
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

// Arguments keep their order, and a file given twice is listed twice. stat follows links, so a
// linked directory given as an argument is entered, unlike one met below it. `skip` applies only
// to files found by the walk.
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
    // The walk sorts names within each directory, which is not the order of whole paths: it gives
    // a/x before a-b, but '-' sorts before '/', so a-b must come first.
    std::sort(found.begin(), found.end(),
              [](const InputFile& a, const InputFile& b) { return a.path < b.path; });
    for (InputFile& in : found) in.tree = arg;
    out->insert(out->end(), found.begin(), found.end());
  }
  return true;
}

bool write_file_atomic(const std::string& path, std::span<const uint8_t> data, mode_t mode,
                       std::string* error) {
  // An empty base, as in "out/", or a dot name leaves no file name to rename onto.
  const std::string base = base_part(path);
  if (base.empty() || base == "." || base == "..") {
    *error = path + ": names a directory, not a file";
    return false;
  }
  // The temporary name, .BASE.tmp-XXXXXX, and the longest name an unnamed
  // file is linked under before the rename.
  if (dir_part(path).size() + 1 + base.size() + std::strlen(temp_mark) + 6 + 24 >=
      temp_path_capacity) {
    *error = path + ": path too long";
    return false;
  }

  // Unnamed while it is written: then even SIGKILL leaves nothing.
  TempFile* file = temp_create(path.c_str(), temp_mark, 0600, true);
  if (file == nullptr) {
    *error = path + ": cannot create a file in its directory: " + errno_text();
    return false;
  }
  // The mode is set after the data and before the commit, so the file takes its final name with
  // its permissions complete; fchmod ignores the umask. The message is built before temp_discard,
  // which might change errno.
  if (!write_all(file->fd, data.data(), data.size()) || ::fchmod(file->fd, mode) != 0) {
    *error = path + ": " + errno_text();
    temp_discard(*file);
    return false;
  }
  // The error comes back as the result here, not in errno.
  if (const int err = temp_commit(*file)) {
    *error = path + ": " + std::strerror(err);
    return false;
  }
  // Make the rename itself durable; a failure here loses nothing written.
  const std::string dir = dir_part(path).empty() ? "." : dir_part(path);
  // A directory that may be written but not read cannot be opened this way; the output is already
  // in place, so the result stays true.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

void install_cleanup_handlers() {
  // Static storage keeps the array valid after this function returns.
  static struct sigaction replaced[cleanup_signal_count + 1];
  install_signal_cleanup(replaced);
}

// The mask can be read only by setting it, so it is zero for a moment; no other thread should
// create files meanwhile. A mask of 022 gives 0644.
mode_t default_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace sfx
