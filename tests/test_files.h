// Files and processes for the tests that run the real programs: a
// temporary directory, whole-file reads and writes, and a child process run
// in a directory with its standard streams captured.
#ifndef SFX_TESTS_TEST_FILES_H_
#define SFX_TESTS_TEST_FILES_H_

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace sfx::testing {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

class TempDir {
 public:
  TempDir() {
    std::string t = (fs::temp_directory_path() / "sfxbuild-test-XXXXXX").string();
    if (::mkdtemp(t.data()) == nullptr) std::abort();
    path_ = t;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

inline void write_bytes(const fs::path& p, const Bytes& data) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline void write_text(const fs::path& p, std::string_view s) {
  write_bytes(p, Bytes(s.begin(), s.end()));
}

inline Bytes read_bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    names.insert(fs::relative(e.path(), dir).string());
  }
  return names;
}

inline std::time_t local_time(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

inline void set_mtime(const fs::path& p, std::time_t t) {
  const struct timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

struct RunResult {
  int status = -1;
  std::string out, err;
};

inline std::string slurp(const fs::path& p) {
  const Bytes b = read_bytes(p);
  return {b.begin(), b.end()};
}

// The standard streams of a child: input from a file, output and errors into files.
struct ChildStreams {
  fs::path in, out, err;
};

// In a forked child: runs `exe` with `args`; exits with 122 when it cannot.
[[noreturn]] inline void exec_program(const std::string& exe,
                                      const std::vector<std::string>& args) {
  std::vector<char*> argv = {const_cast<char*>(exe.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(exe.c_str(), argv.data());
  ::_exit(122);
}

// Runs exe with args in cwd, its standard output a terminal (the bytes as
// written, no line end conversion) under the locale given, its input at its
// end; returns the bytes the terminal received.
inline std::string run_on_terminal(const fs::path& cwd, const std::vector<std::string>& args,
                                   const std::string& exe, const std::string& locale) {
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "<no terminal>";
  struct termios t {};
  ::tcgetattr(slave, &t);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  ::tcsetattr(slave, TCSANOW, &t);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(master);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(slave, 1);
    ::setenv("LC_ALL", locale.c_str(), 1);
    if (::chdir(cwd.c_str()) != 0) ::_exit(120);
    exec_program(exe, args);
  }
  ::close(slave);
  std::string seen;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(master, buf, sizeof buf)) > 0) seen.append(buf, static_cast<size_t>(n));
  ::close(master);
  ::waitpid(pid, nullptr, 0);
  return seen;
}

// Starts `exe` with `args` in `cwd` on those streams and returns its pid.
// `fsize_limit` > 0 caps the size of any file it writes; each `env` entry
// (NAME=VALUE) is set in its environment. It never writes a core file.
inline pid_t spawn(const fs::path& cwd, const std::vector<std::string>& args,
                   const std::string& exe, const ChildStreams& streams, long fsize_limit = 0,
                   const std::vector<std::string>& env = {}) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (::chdir(cwd.c_str()) != 0) ::_exit(120);
  const int i = ::open(streams.in.c_str(), O_RDONLY);
  const int o = ::open(streams.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int e = ::open(streams.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (i < 0 || o < 0 || e < 0) ::_exit(121);
  ::dup2(i, 0);
  ::dup2(o, 1);
  ::dup2(e, 2);
  if (fsize_limit > 0) {
    const struct rlimit lim = {static_cast<rlim_t>(fsize_limit), static_cast<rlim_t>(fsize_limit)};
    ::setrlimit(RLIMIT_FSIZE, &lim);
  }
  const struct rlimit no_core = {0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  ::alarm(120);  // a child that blocks is killed, so the test fails instead of hanging
  for (const std::string& v : env) {
    const size_t eq = v.find('=');
    ::setenv(v.substr(0, eq).c_str(), v.substr(eq + 1).c_str(), 1);
  }
  exec_program(exe, args);
}

// How many files process pid holds open in dir that have no name there
// (outputs written unnamed): their links in /proc/PID/fd read
// "DIR/#N (deleted)".
inline int unnamed_files(pid_t pid, const fs::path& dir) {
  std::error_code ec;
  const std::string prefix = fs::canonical(dir, ec).string() + "/#";
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code gone;
    const std::string target = fs::read_symlink(e.path(), gone).string();
    if (target.starts_with(prefix) && target.ends_with(" (deleted)")) ++n;
  }
  return n;
}

// Runs the builder in `cwd`; its output streams go to files outside `cwd`.
// `fsize_limit` > 0 caps the size of any file it writes.
// `input` is the child's standard input (a file; empty means end of input at once).
// A child that dies of a signal gives the status 128 + its number, as a shell shows it.
inline RunResult run(const fs::path& cwd, const std::vector<std::string>& args,
                     const std::string& exe = SFXBUILD_PATH, long fsize_limit = 0,
                     const std::string& input = "", const std::vector<std::string>& env = {}) {
  static TempDir streams;
  const ChildStreams files = {streams / "stdin", streams / "stdout", streams / "stderr"};
  write_text(files.in, input);
  const pid_t pid = spawn(cwd, args, exe, files, fsize_limit, env);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  RunResult r;
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  r.out = slurp(files.out);
  r.err = slurp(files.err);
  return r;
}

}  // namespace sfx::testing

#endif  // SFX_TESTS_TEST_FILES_H_
