// sfxbuild, the builder's command line: `create` packs files into a raw
// archive and wraps it into a self-extracting program, `wrap` puts a stub in
// front of an existing raw archive. Outputs are written to a temporary file
// beside the target and renamed over it, so a failure never leaves half a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "builder/archive_list.h"
#include "builder/archive_writer.h"
#include "builder/methods.h"

namespace {

using sfx::ArchiveContents;
using sfx::ArchiveMember;

// Statuses returned by main. A command line that cannot be understood gives 2; input that was
// understood but cannot be used, and a failed read or write, give 1. Scripts can tell the two
// apart, so new error paths should go through fail() or usage_error() accordingly.
constexpr int exit_bad_input = 1;
constexpr int exit_usage = 2;

// The help text, in two parts around the list of methods from the method
// table (print_usage).
const char usage_head[] =
    "Usage:\n"
    "  sfxbuild create OUTPUT FILE... [options]\n"
    "      Packs the FILEs into an archive and writes it as the self-extracting\n"
    "      program OUTPUT. Each member is named after its file's base name,\n"
    "      upper-cased to DOS 8.3 form, and carries the file's modification time.\n"
    "        --raw                  write the bare archive, without the stub\n"
    "        --method M             auto (default: the smallest of all methods\n"
    "                               for each file), ";
// Starts with a newline because usage_head stops in the middle of a line, where print_usage
// inserts the text from method_help_list().
const char usage_tail[] =
    "\n"
    "        --lzw-bits N           largest LZW code width of method 8, 9..13\n"
    "                               (default 12)\n"
    "        --comment TEXT         the archive comment, shown before extraction\n"
    "        --comment-file F       the archive comment, read from file F\n"
    "        --member-comment NAME=TEXT\n"
    "                               a comment shown before member NAME (its 8.3\n"
    "                               name, any case) is extracted; repeatable\n"
    "        --stub PATH            the stub program (default: sfxstub beside\n"
    "                               sfxbuild)\n"
    "        --fallback NAME        the 8.3 name the program opens itself by\n"
    "                               where it cannot learn its own path (default:\n"
    "                               OUTPUT's base name if it is 8.3, else SFX.EXE)\n"
    "  sfxbuild wrap ARCHIVE -o OUTPUT [--stub PATH] [--fallback NAME]\n"
    "      Writes the stub followed by the raw ARCHIVE as the self-extracting\n"
    "      program OUTPUT.\n"
    "  sfxbuild list FILE\n"
    "      Lists the members of a raw archive or a self-extracting program.\n"
    "  sfxbuild --help\n"
    "\n"
    "An option's value may follow as the next word or after '='; '--' ends the\n"
    "options. Exit status: 0 success, 1 bad input (the reason is printed on\n"
    "standard error), 2 wrong usage.\n";

void print_usage() {
  std::fputs(usage_head, stdout);
  std::fputs(sfx::method_help_list().c_str(), stdout);
  std::fputs(usage_tail, stdout);
}

// Prints the reason and returns the exit status, so a caller can report and leave in one
// statement: return fail(...).
int fail(const std::string& message) {
  std::fprintf(stderr, "sfxbuild: %s\n", message.c_str());
  return exit_bad_input;
}

int usage_error(const std::string& message) {
  std::fprintf(stderr, "sfxbuild: %s (see 'sfxbuild --help')\n", message.c_str());
  return exit_usage;
}

// Has to be called before any other library call that may change errno, which is why the callers
// build their message before they close or unlink anything.
std::string errno_text() { return std::strerror(errno); }

// ---- files ----

std::string dir_part(const std::string& path) {
  // The slash stays in the result, so a file name can be appended directly and dir_part +
  // base_part gives the path back: "out/a.exe" splits into "out/" and "a.exe", while "a.exe" alone
  // gives an empty directory.
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A path that ends in a slash gives an empty name, which write_file_atomic rejects.
std::string base_part(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads a whole regular file of at most `limit` bytes; `what` names the
// limit in the message for a bigger file.
bool read_file(const std::string& path, uint64_t limit, const char* what, std::vector<uint8_t>* out,
               struct stat* st, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = path + ": " + errno_text();
    return false;
  }
  // The checks use the open descriptor, not the path, so they describe the very file that is read
  // below. The caller also gets this stat, and run_create takes the modification time from it.
  bool ok = ::fstat(fd, st) == 0;
  if (!ok) {
    *error = path + ": " + errno_text();
  } else if (!S_ISREG(st->st_mode)) {
    *error = path + ": not a regular file";
    ok = false;
  } else if (static_cast<uint64_t>(st->st_size) > limit) {
    *error = path + ": too large (" + std::to_string(st->st_size) + " bytes; " + what +
             " at most " + std::to_string(limit) + ")";
    ok = false;
  }
  out->clear();
  if (ok) out->reserve(static_cast<size_t>(st->st_size));
  uint8_t buffer[65536];
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal that arrives before any data was read is not an error; the read is repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = path + ": " + errno_text();
      ok = false;
    } else if (n == 0) {
      // Only a read of zero bytes ends the loop successfully. The size from fstat serves just for
      // the early check and the reservation, so the limit is tested again for each block in case
      // the file grew.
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

// The temporary file being written, removed by the signal handler too.
char temp_path[4096];

// Temp_path is a plain array because a signal handler may not allocate or touch a std::string; an
// empty string means there is nothing to remove. Restoring the default action and raising the
// signal again lets the parent process see a death by that signal instead of a normal exit.
void remove_temp_and_die(int sig) {
  if (temp_path[0] != '\0') ::unlink(temp_path);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// Loops because write() may accept only part of the data. On failure errno holds the reason, which
// the caller turns into its message.
bool write_all(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno, so one is supplied; otherwise the message would show
      // a stale error.
      if (n == 0) errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Writes `data` to a temporary file in `path`'s directory, syncs it and
// renames it over `path`; on any failure the temporary file is removed.
bool write_file_atomic(const std::string& path, const std::vector<uint8_t>& data, mode_t mode,
                       std::string* error) {
  // Rejects paths such as "out/" or "..", for which no file name is left to build the temporary
  // name from.
  const std::string base = base_part(path);
  if (base.empty() || base == "." || base == "..") {
    *error = path + ": names a directory, not a file";
    return false;
  }
  // The temporary file must share the target's directory because rename() cannot move a file
  // across file systems. For "out/a.exe" the template is "out/.a.exe.tmp-XXXXXX", and mkstemp
  // replaces the X's in place, so temp_path then holds the real name.
  const std::string temp = dir_part(path) + "." + base + ".tmp-XXXXXX";
  // The comparison is >= because the terminating zero needs a place too: with 4096 bytes the
  // longest usable name has 4095 characters.
  if (temp.size() >= sizeof temp_path) {
    *error = path + ": path too long";
    return false;
  }
  std::memcpy(temp_path, temp.c_str(), temp.size() + 1);
  const int fd = ::mkstemp(temp_path);
  if (fd < 0) {
    *error = path + ": cannot create a file in its directory: " + errno_text();
    temp_path[0] = '\0';
    return false;
  }
  // The order matters: mkstemp creates the file readable by its owner only, so the mode is set
  // before the rename makes it visible, and fsync puts the contents on disk before the new name
  // can point to them. The chain stops at the first failure, leaving its errno for the next line.
  bool ok = write_all(fd, data.data(), data.size()) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  if (!ok) *error = path + ": " + errno_text();
  // Some file systems report a write error only at close, so its result counts. The test of ok
  // keeps an earlier message from being overwritten.
  if (::close(fd) != 0 && ok) {
    *error = path + ": " + errno_text();
    ok = false;
  }
  // Until this call succeeds, an existing file at path is untouched; the rename replaces it in one
  // step.
  if (ok && ::rename(temp_path, path.c_str()) != 0) {
    *error = path + ": " + errno_text();
    ok = false;
  }
  if (!ok) ::unlink(temp_path);
  // Cleared only after the rename or unlink, so that the signal handler can still remove the file
  // up to that point.
  temp_path[0] = '\0';
  if (ok) {
    // Make the rename itself durable; a failure here loses nothing written.
    const std::string dir = dir_part(path).empty() ? "." : dir_part(path);
    // The directory entry is separate from the file's contents and needs its own fsync. An output
    // without a directory part lies in the current directory, which open() has to be given as ".".
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
  }
  return ok;
}

// The umask can only be read by setting it, hence the change to 0 and back. The mode must be
// worked out by hand because fchmod, unlike open, does not apply the umask: with a umask of 022
// the result is 0666 & ~022 = 0644.
mode_t default_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Looks beside the running executable, so the result does not depend on the current directory. If
// the link cannot be read, the bare name is used, which is then relative to the current directory.
std::string default_stub_path() {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "sfxstub";
  // readlink() does not terminate its result; the size given above leaves one byte for this zero.
  self[n] = '\0';
  return dir_part(self) + "sfxstub";
}

// ---- command line ----

struct Options {
  // For create, OUTPUT followed by the FILEs; for wrap, the single ARCHIVE, as its output comes
  // from -o.
  std::vector<std::string> positional;
  bool raw = false;
  bool help = false;
  // An optional tells an option given with an empty value from one not given, and lets
  // parse_options reject a second use.
  std::optional<std::string> method, lzw_bits, comment, comment_file, stub, fallback, output;
  std::vector<std::string> member_comments;
};

// One row per option; the two flags say which commands accept it. A new option that takes a value
// also needs its own branch in the slot selection of parse_options, where anything unmatched lands
// in output; one without a value needs a branch beside --raw, or it acts as --help.
struct OptionRule {
  const char* name;
  bool takes_value;
  bool for_create;
  bool for_wrap;
};

constexpr OptionRule option_specs[] = {
    {"--raw", false, true, false},
    {"--method", true, true, false},
    {"--lzw-bits", true, true, false},
    {"--comment", true, true, false},
    {"--comment-file", true, true, false},
    {"--member-comment", true, true, false},
    {"--stub", true, true, true},
    {"--fallback", true, true, true},
    {"-o", true, false, true},
    {"--help", false, true, true},
    {"-h", false, true, true},
};

// Parses argv[2..] for `command`; on a usage error prints it and returns the
// exit status in *status.
bool parse_options(const std::string& command, int argc, char** argv, Options* o, int* status) {
  bool options_done = false;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    // A lone "-" is too short to be an option and counts as a positional argument, as does
    // everything after "--".
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      o->positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    std::optional<std::string> value;
    const size_t eq = arg.find('=');
    // Splits at the first '=', so --member-comment=A.TXT=hello keeps "A.TXT=hello" as its value.
    // Short options are not split: "-o=x" is looked up whole and reported as unknown.
    if (arg.starts_with("--") && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
    }
    const OptionRule* rule = nullptr;
    for (const OptionRule& s : option_specs) {
      if (arg == s.name) rule = &s;
    }
    if (rule == nullptr || !(command == "create" ? rule->for_create : rule->for_wrap)) {
      *status = usage_error("unknown option '" + arg + "' for " + command);
      return false;
    }
    if (!rule->takes_value) {
      if (value) {
        *status = usage_error(arg + " takes no value");
        return false;
      }
      if (arg == "--raw")
        o->raw = true;
      else
        o->help = true;
      continue;
    }
    if (!value) {
      if (i + 1 >= argc) {
        *status = usage_error(arg + " needs a value");
        return false;
      }
      // The next word is taken whatever it looks like, so a value may itself begin with '-'. The
      // increment keeps the loop from parsing it again.
      value = argv[++i];
    }
    if (arg == "--member-comment") {
      o->member_comments.push_back(*value);
      continue;
    }
    std::optional<std::string>* slot = arg == "--method"         ? &o->method
                                       : arg == "--lzw-bits"     ? &o->lzw_bits
                                       : arg == "--comment"      ? &o->comment
                                       : arg == "--comment-file" ? &o->comment_file
                                       : arg == "--stub"         ? &o->stub
                                       : arg == "--fallback"     ? &o->fallback
                                                                 : &o->output;
    // Options with a single slot may appear once; --member-comment has already been handled above
    // because it may be repeated.
    if (slot->has_value()) {
      *status = usage_error(arg + " given twice");
      return false;
    }
    *slot = *value;
  }
  return true;
}

// The stub's name for itself where it cannot learn its path: --fallback, or
// the output's base name when that is 8.3, or SFX.EXE.
bool choose_fallback(const Options& o, const std::string& output, std::string* name,
                     std::string* error) {
  std::string why;
  if (o.fallback) {
    if (!sfx::make_dos_name(*o.fallback, name, &why)) {
      *error = "--fallback '" + *o.fallback + "': " + why;
      return false;
    }
    return true;
  }
  // A name the user chose must be valid, but one derived from the output may fail quietly: the
  // reason in why is dropped and SFX.EXE is used.
  if (!sfx::make_dos_name(base_part(output), name, &why)) *name = "SFX.EXE";
  return true;
}

// Puts the stub in front of `archive` and writes the program to `output`.
int write_program(const Options& o, const std::string& output,
                  const std::vector<uint8_t>& archive) {
  std::string error, fallback;
  // Settled before the stub is read, so a bad --fallback is reported first.
  if (!choose_fallback(o, output, &fallback, &error)) return fail(error);
  const std::string stub_path = o.stub ? *o.stub : default_stub_path();
  std::vector<uint8_t> stub, program;
  struct stat st {};
  if (!read_file(stub_path, 0xFFFFFFFFu, "a program holds", &stub, &st, &error)) {
    return fail("stub " + error);
  }
  if (!sfx::wrap_archive(stub, archive, fallback, &program, &error)) {
    return fail("stub " + stub_path + ": " + error);
  }
  if (!write_file_atomic(output, program, 0755, &error)) return fail(error);
  return 0;
}

// The type 2 record's text: the directory part of FILE as given, with
// backslashes, one separator between parts and one at the end.
std::string dos_directory(const std::string& file) {
  // For "a//b/c.txt" the directory part is "a//b/"; the second slash is skipped because dir
  // already ends in a backslash, giving "a\b\". A file without a directory part gives an empty
  // string.
  std::string dir;
  for (char c : dir_part(file)) {
    const char d = c == '/' ? '\\' : c;
    if (d == '\\' && !dir.empty() && dir.back() == '\\') continue;
    dir.push_back(d);
  }
  return dir;
}

// Checks options first, then names, then member comments, and only then reads and encodes the
// files. The output is written last, so an error in any input leaves an existing OUTPUT as it was.
int run_create(const Options& o) {
  if (o.positional.size() < 2) return usage_error("create needs OUTPUT and at least one FILE");
  const std::string& output = o.positional[0];
  const std::vector<std::string> files(o.positional.begin() + 1, o.positional.end());

  const sfx::MethodEntry* method = nullptr;  // nullptr: auto
  if (o.method && *o.method != "auto") {
    const std::optional<uint8_t> number = sfx::parse_method_number(*o.method);
    if (!number) {
      return usage_error("unknown method '" + *o.method + "' (auto, " + sfx::method_choices() +
                         ")");
    }
    method = sfx::find_method(*number);
    if (method == nullptr) return fail("method " + *o.method + " is not available in this build");
  }
  sfx::EncodeOptions encode_options;
  if (o.lzw_bits) {
    const std::string& b = *o.lzw_bits;
    // Comparing whole strings rejects forms that atoi would let through, such as "12x" or "09", so
    // the conversion below cannot fail. In the method table only method 8 uses this value.
    if (b != "9" && b != "10" && b != "11" && b != "12" && b != "13") {
      return usage_error("--lzw-bits must be 9 to 13, not '" + b + "'");
    }
    encode_options.lzw_bits = static_cast<uint16_t>(std::atoi(b.c_str()));
  }
  if (o.comment && o.comment_file) return usage_error("give --comment or --comment-file, not both");

  std::string error;
  ArchiveContents contents;
  if (o.comment) contents.comment = *o.comment;
  if (o.comment_file) {
    std::vector<uint8_t> text;
    struct stat st {};
    if (!read_file(*o.comment_file, sfx::max_stored_size, "a comment holds", &text, &st, &error)) {
      return fail(error);
    }
    contents.comment = std::string(text.begin(), text.end());
  }

  // Names first, so that a bad name is reported before any file is read.
  if (files.size() > sfx::max_members) {
    return fail("too many files: an archive holds at most " + std::to_string(sfx::max_members));
  }
  // Maps each stored name to its index in files and contents.members, which run in parallel. It
  // finds duplicates here and the target of each member comment below.
  std::map<std::string, size_t> by_name;
  contents.members.resize(files.size());
  for (size_t k = 0; k < files.size(); ++k) {
    ArchiveMember& m = contents.members[k];
    std::string why;
    if (!sfx::make_dos_name(base_part(files[k]), &m.name, &why)) {
      return fail(files[k] + ": cannot be stored under a DOS 8.3 name: " + why);
    }
    // When the name is already present, emplace changes nothing and returns the existing entry, so
    // at->second is the earlier file of the clashing pair.
    const auto [at, fresh] = by_name.emplace(m.name, k);
    if (!fresh) {
      return fail(files[at->second] + " and " + files[k] + " would both be stored as " + m.name);
    }
    m.directory = dos_directory(files[k]);
  }

  for (const std::string& mc : o.member_comments) {
    // The first '=' ends the name, so the text may contain more of them.
    const size_t eq = mc.find('=');
    if (eq == std::string::npos) {
      return usage_error("--member-comment needs NAME=TEXT, not '" + mc + "'");
    }
    std::string name, why;
    const std::string given = mc.substr(0, eq);
    // The given name goes through the same conversion as the file names, so both sides are
    // compared in their stored form. A name that cannot be converted is treated like one that
    // matches no file.
    const auto at = sfx::make_dos_name(given, &name, &why) ? by_name.find(name) : by_name.end();
    if (at == by_name.end()) {
      return fail("--member-comment: no file is stored as '" + given + "'");
    }
    std::optional<std::string>& comment = contents.members[at->second].comment;
    // Tests whether a comment was given, not whether it has text: after "A.TXT=" a second comment
    // for A.TXT is still refused.
    if (comment) return fail("--member-comment: " + name + " has two comments");
    comment = mc.substr(eq + 1);
  }

  for (size_t k = 0; k < files.size(); ++k) {
    ArchiveMember& m = contents.members[k];
    std::vector<uint8_t> data;
    struct stat st {};
    if (!read_file(files[k], sfx::max_member_size, "a member holds", &data, &st, &error)) {
      return fail(error);
    }
    const sfx::DosStamp stamp = sfx::dos_stamp_from_time(st.st_mtime);
    m.date = stamp.date;
    m.time = stamp.time;
    // The checksum and osize describe the original bytes, so both are taken from data before
    // encoding.
    m.crc = sfx::crc16_of(data);
    m.osize = static_cast<uint32_t>(data.size());
    // A method chosen by the user is kept even if it makes the member bigger: 100 bytes of 0x90
    // become 200 with method 3, which writes two bytes for each. In auto mode encode_smallest
    // would keep such data stored unless another method beats 100 bytes.
    if (method != nullptr) {
      m.method = method->number;
      m.data = method->encode(data, encode_options);
    } else {
      sfx::EncodedMember e = sfx::encode_smallest(data, encode_options);
      m.method = e.method;
      m.data = std::move(e.data);
    }
  }

  std::vector<uint8_t> archive;
  if (!sfx::build_archive(contents, &archive, &error)) return fail(error);
  // A raw archive is plain data and gets the default file mode, while write_program sets 0755 to
  // make its output executable. On this path --stub and --fallback are not looked at.
  if (o.raw) {
    if (!write_file_atomic(output, archive, default_file_mode(), &error)) return fail(error);
    return 0;
  }
  return write_program(o, output, archive);
}

int run_wrap(const Options& o) {
  if (o.positional.size() != 1) return usage_error("wrap needs exactly one ARCHIVE");
  if (!o.output) return usage_error("wrap needs -o OUTPUT");
  const std::string& archive_path = o.positional[0];
  std::vector<uint8_t> archive;
  std::string error;
  struct stat st {};
  if (!read_file(archive_path, 0xFFFFFFFFu, "an archive holds", &archive, &st, &error)) {
    return fail(error);
  }
  // A raw archive starts with a member header or the end marker.
  if (archive.size() < 2 || archive[0] != 0x1A || archive[1] > 11) {
    // The second byte may be 0 to 11, 11 being the highest number in the method table: a file
    // starting 1A 08 passes, one starting 1A 0C is refused.
    return fail(archive_path + ": not a raw archive (no member header at its start)");
  }
  return write_program(o, *o.output, archive);
}

}  // namespace

int main(int argc, char** argv) {
  // A file size limit makes write() fail instead of killing the process, and
  // an interrupt removes the temporary file, so no partial output remains.
  std::signal(SIGXFSZ, SIG_IGN);
  // Installed before any command runs, so the handler is in place before write_file_atomic creates
  // its first temporary file.
  std::signal(SIGINT, remove_temp_and_die);
  std::signal(SIGTERM, remove_temp_and_die);
  std::signal(SIGHUP, remove_temp_and_die);

  if (argc < 2) return usage_error("no command given");
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    print_usage();
    return 0;
  }
  // Handled before parse_options, since list has no options: its one argument is taken as the path
  // even if it begins with '-'.
  if (command == "list") {
    if (argc != 3) return usage_error("list needs exactly one FILE");
    std::vector<uint8_t> file;
    std::string error;
    struct stat st {};
    if (!read_file(argv[2], 0xFFFFFFFFu, "a listed file holds", &file, &st, &error))
      return fail(error);
    return sfx::list_archive(argv[2], file);
  }
  if (command != "create" && command != "wrap") {
    return usage_error("unknown command '" + command + "'");
  }
  Options options;
  int status = 0;
  if (!parse_options(command, argc, argv, &options, &status)) return status;
  // Looked at only after the whole line was parsed, so "create --help" works without any files,
  // but a usage error on the same line takes precedence.
  if (options.help) {
    print_usage();
    return 0;
  }
  return command == "create" ? run_create(options) : run_wrap(options);
}
