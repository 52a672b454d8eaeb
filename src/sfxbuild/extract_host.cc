// ExtractHost: the console's two forms, the running program's refusal, and
// the members' folders made below the destination one part at a time,
// never through a symbolic link. Built without RTTI, as the host it extends.
#include "sfxbuild/extract_host.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/posix/terminal_text.h"
#include "sfxbuild/member_folders.h"
#include "sfxbuild/shown_text.h"

namespace sfx {
namespace {

// The running program is looked at, never read: a program the user may
// run but not read is found all the same.
#ifdef O_PATH
constexpr int self_flags = O_PATH | O_CLOEXEC;
#else
constexpr int self_flags = O_RDONLY | O_CLOEXEC;
#endif

constexpr char unsafe[] = ": unsafe name, not extracted.";
constexpr char no_folder[] = ": its folder cannot be made, not extracted.";

// Opens the folder `name` in `dir`, made (0777 less the umask) when it is
// missing: its descriptor, or -1 with *why when it is a symbolic link (or
// anything but a folder: unsafe) or cannot be made.
int enter_folder(int dir, const std::string& name, const char** why) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      *why = S_ISLNK(st.st_mode) ? unsafe : no_folder;
      return -1;
    }
    if (errno != ENOENT || (::mkdirat(dir, name.c_str(), 0777) != 0 && errno != EEXIST)) break;
  }
  *why = no_folder;
  return -1;
}

}  // namespace

ExtractHost::ExtractHost(const char* own_path, int word_count, const char* const* words, bool quiet,
                         bool answer_no, const ExtractPlace& place)
    : PosixPlatform(own_path, word_count, words),
      log_(!::isatty(STDOUT_FILENO)),
      names_utf8_(locale_is_utf8()),
      quiet_(quiet),
      answer_no_(answer_no),
      self_fd_(::open("/proc/self/exe", self_flags)),
      place_(place),
      lines_(quiet) {
  as_lines_ = log_ || quiet;
  if (answer_no) answer_keys('n');
}

ExtractHost::~ExtractHost() {
  if (self_fd_ >= 0) ::close(self_fd_);
}

void ExtractHost::write_lines() {
  const std::vector<ConsoleByte> ready = lines_.take();
  if (ready.empty()) return;
  if (!log_) {
    // -q on a terminal: what is kept is shown as the stub shows it there.
    for (const ConsoleByte& b : ready) {
      if (b.text) {
        PosixPlatform::console_text(b.byte);
      } else {
        if (b.byte == '\n') PosixPlatform::console_out('\r');
        PosixPlatform::console_out(b.byte);
      }
    }
    return;
  }
  // A log: archive text in the locale's character set, LF line ends.
  std::string out, run;
  for (const ConsoleByte& b : ready) {
    if (b.text) {
      run += static_cast<char>(b.byte);
      continue;
    }
    out += locale_text(run);
    run.clear();
    out += static_cast<char>(b.byte);
  }
  out += locale_text(run);
  for (const char c : out) PosixPlatform::console_out(static_cast<uint8_t>(c));
  flush_console();
}

void ExtractHost::console_out(uint8_t byte) {
  if (!as_lines_) return PosixPlatform::console_out(byte);
  lines_.own(byte);
  if (byte == '\n') write_lines();
}

void ExtractHost::console_text(uint8_t byte) {
  if (!as_lines_) return PosixPlatform::console_text(byte);
  lines_.text(byte);
}

int ExtractHost::key_in_echo() {
  if (quiet_ && answer_no_) {
    lines_.drop_line();  // -n answers, and nothing is replaced: no trouble to tell
  } else if (as_lines_) {
    lines_.show_partial();
    write_lines();
  }
  return PosixPlatform::key_in_echo();
}

void ExtractHost::finish_console() {
  if (as_lines_) {
    lines_.finish();
    write_lines();
  }
  flush_console();
}

bool ExtractHost::same_file(const char* name, uint16_t name_at, Handle handle) {
  if (PosixPlatform::same_file(name, name_at, handle)) return true;
  return self_fd_ >= 0 && PosixPlatform::same_file(name, name_at, static_cast<Handle>(self_fd_));
}

void ExtractHost::settle_before_moving() {
  const char* name;
  for (DosResult r; !(r = PosixPlatform::settle(true, &name)).ok();)
    failed_.push_back({name != nullptr ? name : "", r.error});
}

DosResult ExtractHost::settle(bool all, const char** name) {
  if (failed_.empty()) return PosixPlatform::settle(all, name);
  reported_ = failed_.front().name;
  DosResult r;
  r.error = failed_.front().error;
  failed_.erase(failed_.begin());
  *name = reported_.c_str();
  return r;
}

const char* ExtractHost::place_member(uint16_t member) {
  if (place_.folders == nullptr) return nullptr;
  std::vector<std::string> parts;
  std::string folder;
  if (const auto at = place_.folders->find(member); at != place_.folders->end()) {
    folder = at->second;
    if (!folder_parts(folder, names_utf8_, &parts)) return unsafe;
  }
  int fd = ::dup(place_.destination_fd);
  const char* why = nullptr;
  for (const std::string& part : parts) {
    if (fd < 0) break;
    const int next = enter_folder(fd, part, &why);
    ::close(fd);
    fd = next;
  }
  if (fd < 0) return why != nullptr ? why : no_folder;
  if (folder != folder_) settle_before_moving();
  const bool entered = ::fchdir(fd) == 0;
  if (entered) folder_ = folder;
  // Closed through the host, which then forgets the path it looked at
  // last: the same name in another folder is another file.
  close(static_cast<Handle>(fd));
  return entered ? nullptr : no_folder;
}

}  // namespace sfx
