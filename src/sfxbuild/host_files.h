// sfxbuild's files on the host: what `create` packs (files, and with -r the
// regular files below directories), whole-file reads that refuse FIFOs,
// devices and sockets before opening them, and outputs written unnamed or
// under a temporary name and renamed into place, so that no failure or
// signal leaves a partial file.
#ifndef SFX_SFXBUILD_HOST_FILES_H_
#define SFX_SFXBUILD_HOST_FILES_H_

#include <sys/stat.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sfx {

// "dir/sub/" and "name" of "dir/sub/name"; a path without a slash has an
// empty directory part.
std::string dir_part(const std::string& path);
std::string base_part(const std::string& path);

// What a file that is not regular is ("a directory", "a FIFO", ...).
const char* file_kind(mode_t mode);

// The message for a file of `size` bytes above `limit`: "PATH: too large
// (SIZE bytes; WHAT at most LIMIT)".
std::string too_large(const std::string& path, uint64_t size, const char* what, uint64_t limit);

// Opens the regular file at `path` for reading and returns its descriptor,
// with its status in *st; anything but a regular file is refused before it
// is opened, so a FIFO never blocks. -1 with *error set on failure.
int open_regular_file(const std::string& path, struct stat* st, std::string* error);

// Reads the whole regular file at `path`, of at most `limit` bytes; `what`
// names the limit in the message for a bigger file. Anything but a regular
// file is refused before it is opened, so a FIFO never blocks the read.
bool read_file(const std::string& path, uint64_t limit, const char* what, std::vector<uint8_t>* out,
               struct stat* st, std::string* error);

// An input of `create`: the path as given or as found below a directory
// given with -r, and its status (symbolic links followed).
struct InputFile {
  std::string path;
  struct stat st;
  // Found below a directory given with -r: that directory as given, the
  // start of `path`; empty for a FILE given itself.
  std::string tree = {};
};

// Expands the FILE arguments of `create` in order. A regular file stands for
// itself; with `recursive`, a directory stands for the regular files below
// it, dot files included, sorted by their path (byte order): symbolic links
// to regular files are followed, symbolically linked directories are not
// entered, and what is skipped (other kinds of file, the file `skip`, the
// output) gets a line in *warnings. Anything else is an error.
bool collect_inputs(std::span<const std::string> args, bool recursive, const struct stat* skip,
                    std::vector<InputFile>* out, std::vector<std::string>* warnings,
                    std::string* error);

// Whether two statuses describe one file (same device and inode).
bool same_file(const struct stat& a, const struct stat& b);

// Writes `data` as the file `path` with permissions `mode`: unnamed in the
// target's directory where the host allows it (O_TMPFILE), else under a
// temporary name there; synced, then linked and renamed into place. On any
// failure nothing new remains. Interrupting signals remove a temporary file
// too (see install_cleanup_handlers).
bool write_file_atomic(const std::string& path, std::span<const uint8_t> data, mode_t mode,
                       std::string* error);

// SIGINT, SIGTERM, SIGHUP and SIGQUIT remove the temporary output, then end
// the process by the signal; SIGXFSZ is ignored, so that a file size limit
// makes the write fail instead of killing the process. The handler is the
// POSIX host's (platform/posix/signals.h), which its outputs share.
void install_cleanup_handlers();

// The permissions of a new ordinary file: 0666 less the umask.
mode_t default_file_mode();

}  // namespace sfx

#endif  // SFX_SFXBUILD_HOST_FILES_H_
