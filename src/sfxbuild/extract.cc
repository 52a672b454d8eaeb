// The stub's run inside sfxbuild. The only steps of its own are those the
// stub leaves to whoever starts it: the command line, the program file and
// the archive's offset, and the directory the run works in.
#include "sfxbuild/extract.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>
#include <vector>

#include "archive/buffered_source.h"
#include "format/stub_image.h"
#include "sfxbuild/extract_host.h"
#include "sfxbuild/member_folders.h"
#include "stub/stub.h"

namespace sfx {
namespace {

#ifdef O_PATH
constexpr int directory_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// A directory descriptor that closes itself.
struct DirectoryFd {
  int fd = -1;
  ~DirectoryFd() {
    if (fd >= 0) ::close(fd);
  }
};

// Makes the destination and its parents (0777 less the umask) and opens
// it. A backslash separates directories there too, as it does for the
// program.
Status open_destination(const std::string& directory, DirectoryFd* out) {
  std::string host = directory;
  for (char& c : host) {
    if (c == '\\') c = '/';
  }
  std::error_code ec;
  std::filesystem::create_directories(host, ec);
  if (!std::filesystem::is_directory(host)) {
    const std::string why = std::filesystem::exists(host) ? "exists and is not a directory"
                                                          : "cannot be made: " + ec.message();
    return Status::bad_input(directory + ": " + why);
  }
  out->fd = ::open(host.c_str(), directory_flags);
  if (out->fd < 0) {
    return Status::bad_input(directory + ": " + std::strerror(errno));
  }
  return Status::ok();
}

}  // namespace

Status extract_archive(FileReader& file, const ArchiveLocation& at, const ExtractOptions& options) {
  const std::string directory = options.directory != nullptr ? *options.directory : ".";
  DirectoryFd destination, start;
  start.fd = ::open(".", directory_flags);
  if (Status s = open_destination(directory, &destination); !s.is_ok()) return s;
  std::map<uint16_t, std::string> folders;
  if (options.paths) {
    BufferedSource source(file);
    folders = read_member_folders(source, at.offset);
  }
  // The stub opens its program file by name, after the run has gone into
  // the destination: the descriptor's own name is the file found.
  const std::string own = "/proc/self/fd/" + std::to_string(file.fd());

  std::vector<const char*> words;
  if (options.overwrite_all) words.push_back("/W");
  std::fflush(stdout);
  const ExtractPlace place{destination.fd, options.paths ? &folders : nullptr};
  ExtractHost host(own.c_str(), static_cast<int>(words.size()), words.data(), options.quiet,
                   options.answer_no, place);
  if (options.sync) host.sync_at_end();
  Stub stub(host);
  stub.config.archive_offset = at.offset;
  std::strcpy(stub.config.fallback_name, default_fallback_name);
  if (::fchdir(destination.fd) != 0) {
    return Status::bad_input(directory + ": " + std::strerror(errno));
  }
  const uint8_t status = stub_entry(stub);
  host.finish_console();
  // Back where the command started, for a caller that goes on.
  const bool back = start.fd < 0 || ::fchdir(start.fd) == 0;
  static_cast<void>(back);
  return Status::exit_with(status);
}

}  // namespace sfx
