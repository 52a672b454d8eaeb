// The Windows stub under wine against the Linux stub: the same archives,
// wrapped by sfxbuild behind each stub, run in fresh directories with the
// same arguments and input through pipes; the console bytes, the files with
// their times and the exit status must agree. Where Windows differs by
// design (device names, drive letters, code page 437 names, Ctrl-C, the
// console) the Windows side is checked on its own.
//
// Run by `make test-windows`, which passes WINE (the wine program) and
// WINEPREFIX in the environment.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archive_fixture.h"
#include "format/crc16.h"
#include "sample_data.h"
#include "test_files.h"

namespace sfx {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::finished_line;
using testing::read_bytes;
using testing::RunResult;
using testing::TempDir;
using testing::write_bytes;
using testing::write_text;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// Every run sees the same zone (three hours east, no daylight saving time,
// so that local time differs from UTC and both stubs convert alike) and a
// UTF-8 locale, in which wine passes the command line on.
class WineEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("TZ", "Etc/GMT-3", 1);
    ::setenv("LANG", "C.UTF-8", 1);
    ::tzset();
    ASSERT_FALSE(env("WINE").empty()) << "WINE names the wine program";
  }
};
const auto* const wine_environment = ::testing::AddGlobalTestEnvironment(new WineEnvironment);

// Runs exe with args in cwd; standard input and output are pipes, input is
// written and closed first, then the output is read to its end. A run that
// outlasts the time limit is killed (status 128 + 9), so a stub that hangs
// on a device fails the test instead of stopping the suite.
constexpr int run_time_limit_ms = 30000;

RunResult run_piped(const fs::path& cwd, const std::string& exe,
                    const std::vector<std::string>& args, const std::string& input) {
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(120);
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::close(in[1]);
    ::close(out[0]);
    testing::exec_program(exe, args);
  }
  ::close(in[0]);
  ::close(out[1]);
  if (!input.empty() && ::write(in[1], input.data(), input.size()) < 0) ::perror("write");
  ::close(in[1]);
  RunResult r;
  char buf[4096];
  for (;;) {
    pollfd pfd = {out[0], POLLIN, 0};
    if (::poll(&pfd, 1, run_time_limit_ms) <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    r.out.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return r;
}

// The self-extracting programs of one archive, for Linux and for Windows.
struct Programs {
  TempDir dir;
  fs::path linux_program, windows_program;
};

// The programs of a raw archive: sfxbuild wrap --target linux and windows.
void programs_of_bytes(Programs& p, const Bytes& archive) {
  write_bytes(p.dir / "raw.bin", archive);
  p.linux_program = p.dir / "setup.sfx";
  p.windows_program = p.dir / "SETUP.EXE";
  for (const auto& [output, target] : {std::pair{"setup.sfx", "linux"}, {"SETUP.EXE", "windows"}}) {
    const RunResult r =
        testing::run(p.dir.path(), {"wrap", "raw.bin", "-o", output, "--target", target});
    ASSERT_EQ(r.status, 0) << r.err;
  }
}

// The programs of files (written into the programs' directory), made by
// sfxbuild create for each target; `windows_stub` names the Windows stub
// by --stub instead of --target.
void programs_of_files(Programs& p, const std::map<std::string, Bytes>& files,
                       const std::vector<std::string>& options, bool windows_stub = false) {
  const std::time_t stamp = testing::local_time(2021, 6, 15, 10, 20, 31);
  std::vector<std::string> names;
  for (const auto& [name, data] : files) {
    write_bytes(p.dir / name, data);
    testing::set_mtime(p.dir / name, stamp + static_cast<std::time_t>(names.size()) * 7200);
    names.push_back(name);
  }
  p.linux_program = p.dir / "setup.sfx";
  p.windows_program = p.dir / "SETUP.EXE";
  const std::vector<std::string> windows =
      windows_stub ? std::vector<std::string>{"--stub", SFXSTUB_WINDOWS_PATH}
                   : std::vector<std::string>{"--target", "windows"};
  for (const auto& [output, target] :
       {std::pair{"setup.sfx", std::vector<std::string>{}}, std::pair{"SETUP.EXE", windows}}) {
    std::vector<std::string> args = {"create", output};
    args.insert(args.end(), names.begin(), names.end());
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), target.begin(), target.end());
    const RunResult r = testing::run(p.dir.path(), args);
    ASSERT_EQ(r.status, 0) << r.err;
  }
}

RunResult run_linux(const Programs& p, const fs::path& cwd, const std::vector<std::string>& args,
                    const std::string& input = "") {
  return run_piped(cwd, p.linux_program.string(), args, input);
}

RunResult run_windows(const Programs& p, const fs::path& cwd, std::vector<std::string> args,
                      const std::string& input = "") {
  args.insert(args.begin(), p.windows_program.string());
  return run_piped(cwd, env("WINE"), args, input);
}

// A directory tree as "name: size bytes, CRC, modification time" lines.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(e.path(), dir).string();
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    if (S_ISDIR(st.st_mode)) {
      files[name] = "directory";
      continue;
    }
    const Bytes data = read_bytes(e.path());
    files[name] = std::to_string(data.size()) + " bytes, CRC " + std::to_string(crc16_of(data)) +
                  ", time " + std::to_string(st.st_mtime) +
                  ((st.st_mode & 0222) == 0 ? ", read-only" : "");
  }
  return files;
}

using Prepare = std::function<void(const fs::path&)>;

// Runs both programs, each in a fresh directory that prepare fills first,
// and expects the same console bytes, status and files. Returns the Linux run.
RunResult expect_same(const Programs& p, const std::vector<std::string>& args,
                      const std::string& input = "", const Prepare& prepare = nullptr) {
  TempDir lin, win;
  if (prepare) {
    prepare(lin.path());
    prepare(win.path());
  }
  const RunResult l = run_linux(p, lin.path(), args, input);
  const RunResult w = run_windows(p, win.path(), args, input);
  EXPECT_EQ(w.status, l.status);
  EXPECT_EQ(w.out, l.out);
  EXPECT_EQ(snapshot(win.path()), snapshot(lin.path()));
  return l;
}

TEST(WineEndToEnd, EveryMethodGivesTheSameFilesTimesAndConsole) {
  const std::map<std::string, Bytes> files = {{"TEXT.TXT", testing::text_like(150000, 2)},
                                              {"RANDOM.BIN", testing::random_bytes(70000, 3)},
                                              {"RUNS.BIN", testing::runs(100000)},
                                              {"ESCAPE.BIN", testing::escape_heavy(20000)},
                                              {"EMPTY.TXT", {}}};
  const std::vector<std::vector<std::string>> methods = {{"--method", "2"},
                                                         {"--method", "3"},
                                                         {"--method", "8", "--lzw-bits", "9"},
                                                         {"--method", "8"},
                                                         {"--method", "8", "--lzw-bits", "13"},
                                                         {"--method", "9"},
                                                         {"--method", "10"},
                                                         {"--method", "11"}};
  for (const auto& m : methods) {
    SCOPED_TRACE(m[1] + (m.size() > 2 ? " " + m[3] : ""));
    Programs p;
    programs_of_files(p, files, m);
    const RunResult r = expect_same(p, {});
    EXPECT_EQ(r.status, 0);
    std::string expected;
    for (const auto& f : files) expected += finished_line(f.first);
    EXPECT_EQ(r.out, expected);
  }
}

TEST(WineEndToEnd, CommentsShowTheSame) {
  Programs p;
  // This Windows program gets its stub by --stub.
  programs_of_files(p, {{"A.TXT", testing::bytes_of("a")}, {"B.TXT", testing::bytes_of("b")}},
                    {"--comment", "Archive note", "--member-comment", "B.TXT=About B"}, true);
  const RunResult r = expect_same(p, {});
  EXPECT_EQ(r.out,
            "Archive note\r\n" + finished_line("A.TXT") + "About B\r\n" + finished_line("B.TXT"));
  // sfxbuild lists and tests the Windows program like any other: the
  // archive is found behind the Windows stub, at the stub's size.
  for (const char* command : {"list", "test"}) {
    SCOPED_TRACE(command);
    const RunResult l = testing::run(p.dir.path(), {command, "setup.sfx"});
    const RunResult w = testing::run(p.dir.path(), {command, "SETUP.EXE"});
    EXPECT_EQ(w.status, 0) << w.err;
    std::string expected = l.out;
    if (command[0] == 'l') {
      EXPECT_NE(w.out.find("  Comment: About B\n"), std::string::npos) << w.out;
      ASSERT_EQ(l.out.rfind("Archive at offset ", 0), 0u) << l.out;
      expected = "Archive at offset " + std::to_string(fs::file_size(SFXSTUB_WINDOWS_PATH)) +
                 " (configuration block)" + l.out.substr(l.out.find('\n'));
    }
    EXPECT_EQ(w.out, expected);
  }
}

TEST(WineEndToEnd, OverwriteQuestionAnsweredThroughRedirectedInput) {
  Programs p;
  programs_of_files(p, {{"A.TXT", testing::bytes_of("new")}}, {"--method", "2"});
  const Prepare old_files = [](const fs::path& d) {
    write_text(d / "A.TXT", "old");
    write_text(d / "dest/A.TXT", "old");
  };
  const struct {
    std::vector<std::string> args;
    std::string input;
    std::string console;
    int status = 0;
  } cases[] = {
      {{}, "xn", "A.TXT exists.  Overwrite it? [Y/N]:xn\r\n"},
      {{}, "", "A.TXT exists.  Overwrite it? [Y/N]:N\r\n", 1},  // nobody answered
      {{"dest"}, "7Y", "dest\\A.TXT exists.  Overwrite it? [Y/N]:7Y\r\n" + finished_line("A.TXT")},
      {{"/W"}, "", finished_line("A.TXT")},
      {{"dest", "/w"}, "", finished_line("A.TXT")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const RunResult r = expect_same(p, c.args, c.input, old_files);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.console);
  }
}

// A damaged member leaves no file, and an old file of its name as it was.
TEST(WineEndToEnd, DamagedMemberLeavesTheOldFile) {
  testing::MemberSpec bad = testing::stored("BAD.TXT", "damaged contents");
  bad.crc = 0x1234;
  Programs p;
  programs_of_bytes(p, testing::archive_of({bad, testing::stored("GOOD.TXT", "fine")}));
  const Prepare old_file = [](const fs::path& d) { write_text(d / "BAD.TXT", "old"); };
  for (const bool old : {false, true}) {
    SCOPED_TRACE(old ? "over an old file" : "no old file");
    const RunResult r = expect_same(p, {"/W"}, "", old ? old_file : nullptr);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("CRC mismatch, file damaged.\r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(finished_line("GOOD.TXT")), std::string::npos) << r.out;
  }
}

// A symbolic link at a member's path is replaced by the file; what it
// points to is never written.
TEST(WineEndToEnd, SymbolicLinkIsReplacedAndItsTargetKept) {
  Programs p;
  programs_of_bytes(p, testing::archive_of({testing::stored("A.TXT", "new")}));
  const Prepare link = [](const fs::path& d) {
    write_text(d / "TARGET.DAT", "target");
    fs::create_symlink("TARGET.DAT", d / "A.TXT");
  };
  const RunResult r = expect_same(p, {"/W"}, "", link);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, finished_line("A.TXT"));
}

TEST(WineEndToEnd, ReadOnlyFileCannotBeReplaced) {
  Programs p;
  programs_of_files(p, {{"A.TXT", testing::bytes_of("new")}}, {"--method", "2"});
  const Prepare read_only = [](const fs::path& d) {
    write_text(d / "A.TXT", "old");
    ::chmod((d / "A.TXT").c_str(), 0444);
  };
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"/W"}}) {
    const RunResult r = expect_same(p, args, "y", read_only);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Could not open A.TXT\r\n"), std::string::npos) << r.out;
  }
}

// Members the stub cannot extract raise the status alike on both systems.
TEST(WineEndToEnd, StatusesOfMembersNotExtracted) {
  testing::MemberSpec unsupported = testing::stored("NEW.BIN", "x");
  unsupported.method = 12;
  testing::Bytes damaged_header = testing::member_bytes(testing::stored("A.TXT", "a"));
  testing::append(damaged_header, testing::bytes_of("junk"));
  testing::append(damaged_header, testing::archive_of({testing::stored("B.TXT", "b")}));
  const struct {
    const char* what;
    testing::Bytes archive;
    int status;
  } cases[] = {
      {"every member", testing::archive_of({testing::stored("A.TXT", "a")}), 0},
      {"an unsupported method", testing::archive_of({testing::stored("A.TXT", "a"), unsupported}),
       1},
      {"a damaged header", damaged_header, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Programs p;
    programs_of_bytes(p, c.archive);
    EXPECT_EQ(expect_same(p, {}).status, c.status);
  }
}

// The help words print the usage text and extract nothing, on both systems.
TEST(WineEndToEnd, HelpWordsShowTheUsageText) {
  Programs p;
  programs_of_bytes(p, testing::archive_of({testing::stored("A.TXT", "a")}));
  for (const char* word : {"--help", "-h", "/?"}) {
    SCOPED_TRACE(word);
    const RunResult r = expect_same(p, {word});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("/W"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Expanding"), std::string::npos) << r.out;
  }
}

TEST(WineEndToEnd, UnsafeNamesAreRefusedAlike) {
  Programs p;
  programs_of_bytes(
      p,
      testing::archive_of({testing::stored("..", "x"), testing::stored("C:EVIL.TXT", "x"),
                           testing::stored("..\\UP.TXT", "x"), testing::stored("OK.TXT", "fine")}));
  const RunResult r = expect_same(p, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "Skipped ..: unsafe name, not extracted.\r\n"
            "Skipped C:EVIL.TXT: unsafe name, not extracted.\r\n"
            "Skipped ..\\UP.TXT: unsafe name, not extracted.\r\n" +
                finished_line("OK.TXT"));
}

TEST(WineEndToEnd, DeviceNamesAreRefusedOnWindows) {
  Programs p;
  programs_of_bytes(
      p, testing::archive_of({testing::stored("CON", "x"), testing::stored("nul.txt", "x"),
                              testing::stored("COM1.LOG", "x"), testing::stored("LPT9", "x"),
                              testing::stored("CONSOLE.TXT", "fine")}));
  TempDir win;
  const RunResult w = run_windows(p, win.path(), {});
  EXPECT_EQ(w.status, 1);
  EXPECT_EQ(w.out,
            "Skipped CON: unsafe name, not extracted.\r\n"
            "Skipped nul.txt: unsafe name, not extracted.\r\n"
            "Skipped COM1.LOG: unsafe name, not extracted.\r\n"
            "Skipped LPT9: unsafe name, not extracted.\r\n" +
                finished_line("CONSOLE.TXT"));
  EXPECT_EQ(testing::listing(win.path()), std::set<std::string>{"CONSOLE.TXT"});
  // On Linux these are plain names.
  TempDir lin;
  EXPECT_EQ(run_linux(p, lin.path(), {}).status, 0);
  EXPECT_TRUE(fs::exists(lin / "CON"));
}

// A directory's entries with what each holds: a file's contents, a
// symbolic link's target behind "-> ".
std::map<std::string, std::string> contents_of(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (e.is_symlink())
      entries[name] = "-> " + fs::read_symlink(e.path()).string();
    else
      entries[name] = e.is_directory() ? "directory" : testing::slurp(e.path());
  }
  return entries;
}

// What Windows users trip over: member names that Windows would change,
// a file found under another case, a symbolic link whose target is
// missing, a device or a network path as the destination. Where Linux
// behaves alike the two programs are compared; the rest is Windows's own.
TEST(WineEndToEnd, NamesAndDestinationsWindowsUsersMeet) {
  using testing::stored;
  const Prepare old_lower = [](const fs::path& d) { write_text(d / "a.txt", "old"); };
  const Prepare dangling = [](const fs::path& d) {
    fs::create_symlink("MISSING.DAT", d / "A.TXT");
  };
  const std::string question = "A.TXT exists.  Overwrite it? [Y/N]:";
  const std::string device = "Destination is a device, not a directory.\r\n";
  const struct {
    const char* what;
    std::vector<testing::MemberSpec> members;
    std::vector<std::string> args;
    std::string input;
    Prepare prepare;
    bool shared;  // Linux does the same: both programs compared
    std::string console;
    int status;
    std::map<std::string, std::string> files;
  } cases[] = {
      {"names Windows strips to another",
       {stored("A.TXT.", "dot"), stored("A.TXT ", "blank"), stored("...", "dots"),
        stored("A.TXT", "plain")},
       {"/W"},
       "",
       nullptr,
       false,
       "Skipped A.TXT.: unsafe name, not extracted.\r\n"
       "Skipped A.TXT : unsafe name, not extracted.\r\n"
       "Skipped ...: unsafe name, not extracted.\r\n" +
           finished_line("A.TXT"),
       1,
       {{"A.TXT", "plain"}}},
      {"a file in another case, answer N",
       {stored("A.TXT", "new")},
       {},
       "n",
       old_lower,
       false,
       "A.TXT exists (as a.txt).  Overwrite it? [Y/N]:n\r\n",
       0,
       {{"a.txt", "old"}}},
      {"a file in another case, answer Y",
       {stored("A.TXT", "new")},
       {},
       "y",
       old_lower,
       false,
       "A.TXT exists (as a.txt).  Overwrite it? [Y/N]:y\r\n" + finished_line("A.TXT"),
       0,
       {{"a.txt", "new"}}},
      {"a dangling link, answer N",
       {stored("A.TXT", "new")},
       {},
       "n",
       dangling,
       true,
       question + "n\r\n",
       0,
       {{"A.TXT", "-> MISSING.DAT"}}},
      {"a dangling link, answer Y",
       {stored("A.TXT", "new")},
       {},
       "y",
       dangling,
       true,
       question + "y\r\n" + finished_line("A.TXT"),
       0,
       {{"A.TXT", "new"}}},
      {"a dangling link and /W",
       {stored("A.TXT", "new"), stored("B.TXT", "b")},
       {"/W"},
       "",
       dangling,
       true,
       finished_line("A.TXT") + finished_line("B.TXT"),
       0,
       {{"A.TXT", "new"}, {"B.TXT", "b"}}},
      {"NUL:", {stored("A.TXT", "new")}, {"NUL:"}, "y", nullptr, false, device, 1, {}},
      {"CON: and /W", {stored("A.TXT", "new")}, {"/W", "CON:"}, "", nullptr, false, device, 1, {}},
      {"a device with an extension",
       {stored("A.TXT", "new")},
       {"aux.txt:"},
       "",
       nullptr,
       false,
       device,
       1,
       {}},
      {"a UNC path",
       {stored("A.TXT", "new")},
       {"\\\\nosuchhost\\share"},
       "",
       nullptr,
       true,
       "Could not open \\\\nosuchhost\\share\\A.TXT\r\n",
       1,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Programs p;
    programs_of_bytes(p, testing::archive_of(c.members));
    if (c.shared) {
      TempDir lin;
      if (c.prepare) c.prepare(lin.path());
      const RunResult l = run_linux(p, lin.path(), c.args, c.input);
      EXPECT_EQ(l.status, c.status);
      EXPECT_EQ(l.out, c.console);
      EXPECT_EQ(contents_of(lin.path()), c.files);
    }
    TempDir win;
    if (c.prepare) c.prepare(win.path());
    const RunResult w = run_windows(p, win.path(), c.args, c.input);
    EXPECT_EQ(w.status, c.status);
    EXPECT_EQ(w.out, c.console);
    EXPECT_EQ(contents_of(win.path()), c.files);
  }
}

// The short name Windows gives a file, as `dir /x` shows it beside the
// long name; empty when it shows none.
std::string short_name_of(const fs::path& dir, const std::string& long_name) {
  const RunResult r = run_piped(dir, env("WINE"), {"cmd", "/c", "dir", "/x"}, "");
  const size_t at = r.out.find(" " + long_name + "\r\n");
  if (at == std::string::npos) return "";
  const size_t start = r.out.rfind(' ', at - 1);
  return start == std::string::npos ? "" : r.out.substr(start + 1, at - start - 1);
}

// A member named as a file's short name replaces that file: the question
// names it by its long name, and the file keeps that name.
TEST(WineEndToEnd, QuestionNamesTheFileBehindAShortName) {
  TempDir win;
  write_text(win / "A long name.txt", "old");
  const std::string alias = short_name_of(win.path(), "A long name.txt");
  ASSERT_FALSE(alias.empty());
  ASSERT_LE(alias.size(), 12u) << alias;
  Programs p;
  programs_of_bytes(p, testing::archive_of({testing::stored(alias, "new")}));
  for (const char* key : {"n", "y"}) {
    SCOPED_TRACE(key);
    const RunResult w = run_windows(p, win.path(), {}, key);
    EXPECT_EQ(w.status, 0);
    EXPECT_EQ(w.out, alias + " exists (as A long name.txt).  Overwrite it? [Y/N]:" + key + "\r\n" +
                         (key[0] == 'y' ? finished_line(alias) : ""));
    EXPECT_EQ(
        contents_of(win.path()),
        (std::map<std::string, std::string>{{"A long name.txt", key[0] == 'y' ? "new" : "old"}}));
  }
}

TEST(WineEndToEnd, DriveLetterDestination) {
  Programs p;
  programs_of_files(p, {{"A.TXT", testing::bytes_of("a")}, {"B.BIN", testing::runs(5000)}}, {});
  TempDir drive, lin, elsewhere;
  fs::create_directories(drive / "SUB");
  fs::create_directories(lin / "SUB");
  // Wine's drive D: is the directory its dosdevices link points to.
  const fs::path link = fs::path(env("WINEPREFIX")) / "dosdevices" / "d:";
  std::error_code ec;
  fs::remove(link, ec);
  fs::create_directory_symlink(drive.path(), link);
  const struct {
    std::string windows_dest;
    std::string linux_dest;
  } cases[] = {{"D:\\SUB", (lin / "SUB").string()},
               {"d:\\SUB\\", (lin / "SUB").string()},
               {"D:", lin.path().string()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.windows_dest);
    const RunResult w = run_windows(p, elsewhere.path(), {"/W", c.windows_dest});
    const RunResult l = run_linux(p, elsewhere.path(), {"/W", c.linux_dest});
    EXPECT_EQ(w.status, 0);
    EXPECT_EQ(w.status, l.status);
    EXPECT_EQ(w.out, l.out);
    EXPECT_EQ(snapshot(drive.path()), snapshot(lin.path()));
  }
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  fs::remove(link, ec);
}

TEST(WineEndToEnd, NonAsciiDestinationAndCodePage437Names) {
  Programs p;
  programs_of_bytes(p, testing::archive_of({testing::stored("A.TXT", "a")}));
  const Prepare dest = [](const fs::path& d) { write_text(d / "d\xC3\xA9st/A.TXT", "old"); };
  // The destination is the user's text: the question shows its bytes as given.
  const RunResult r = expect_same(p, {"d\xC3\xA9st"}, "y", dest);
  EXPECT_EQ(r.out,
            "d\xC3\xA9st\\A.TXT exists.  Overwrite it? [Y/N]:y\r\n" + finished_line("A.TXT"));

  // A member's name is code page 437: byte 0x82 is an e acute on Windows.
  Programs q;
  programs_of_bytes(q, testing::archive_of({testing::stored("\x82T\xB0.TXT", "x")}));
  TempDir win;
  const RunResult w = run_windows(q, win.path(), {});
  EXPECT_EQ(w.status, 0);
  EXPECT_EQ(w.out, finished_line("\x82T\xB0.TXT"));
  EXPECT_EQ(testing::listing(win.path()), std::set<std::string>{"\xC3\xA9T\xE2\x96\x91.TXT"});
}

TEST(WineEndToEnd, TheRunningProgramIsNeverReplaced) {
  Programs p;
  programs_of_bytes(p, testing::archive_of({testing::stored("SETUP.EXE", "x")}));
  // Run from the destination directory, under the member's name.
  TempDir win;
  fs::copy_file(p.windows_program, win / "SETUP.EXE");
  Programs here;
  here.windows_program = win / "SETUP.EXE";
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"/W"}}) {
    const RunResult w = run_windows(here, win.path(), args);
    EXPECT_EQ(w.status, 1);
    EXPECT_EQ(w.out, "Skipped SETUP.EXE: would replace this program, not extracted.\r\n");
  }
  // Names compare without case on Windows: setup.exe is the program too.
  fs::rename(win / "SETUP.EXE", win / "setup.exe");
  here.windows_program = win / "setup.exe";
  const RunResult w = run_windows(here, win.path(), {"/W"});
  EXPECT_EQ(w.status, 1);
  EXPECT_EQ(w.out, "Skipped SETUP.EXE: would replace this program, not extracted.\r\n");
}

// The names in dir (not below it).
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Ctrl-C while a member is written: the program ends as Windows ends it,
// the old file of the member's name is as it was and no temporary file is
// left.
TEST(WineEndToEnd, CtrlCLeavesTheOldFileAndNoTemporaryFile) {
  Programs p;
  programs_of_files(p, {{"BIG.BIN", testing::random_bytes(29000000, 4)}}, {"--method", "2"});
  bool interrupted = false;
  for (int attempt = 0; attempt < 10 && !interrupted; ++attempt) {
    TempDir out;
    write_text(out / "BIG.BIN", "old");
    const std::string wine = env("WINE"), program = p.windows_program.string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(out.path().c_str()) != 0) ::_exit(120);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl(wine.c_str(), wine.c_str(), program.c_str(), "/W", static_cast<char*>(nullptr));
      ::_exit(122);
    }
    // Strike as soon as the temporary file exists; wine turns SIGINT into
    // the console's Ctrl-C event.
    while (names_in(out.path()).size() < 2) {
      if (::waitpid(pid, nullptr, WNOHANG) == pid) break;
      ::usleep(1000);
    }
    ::kill(pid, SIGINT);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    ASSERT_TRUE(WIFEXITED(wstatus));
    if (WEXITSTATUS(wstatus) == 0) continue;  // finished before the event came: try again
    // STATUS_CONTROL_C_EXIT, 0xC000013A, of which the parent sees the low byte.
    EXPECT_EQ(WEXITSTATUS(wstatus), 0x3A);
    EXPECT_EQ(names_in(out.path()), std::set<std::string>{"BIG.BIN"});
    EXPECT_EQ(testing::slurp(out / "BIG.BIN"), "old");
    interrupted = true;
  }
  EXPECT_TRUE(interrupted);
}

// The DOS attribute letters that wine's attrib shows for a file.
std::string attributes_of(const fs::path& dir, const std::string& name) {
  const RunResult r = run_piped(dir, env("WINE"), {"attrib", name}, "");
  return r.out.substr(0, r.out.find(':') - 1);  // up to the drive letter
}

// A replaced file keeps its hidden and system attributes; a read-only one
// is not replaced.
TEST(WineEndToEnd, ReplacedFilesKeepHiddenAndSystemAttributes) {
  Programs p;
  programs_of_bytes(
      p, testing::archive_of({testing::stored("HID.TXT", "new"), testing::stored("SYS.TXT", "new"),
                              testing::stored("RO.TXT", "new")}));
  TempDir win;
  for (const char* name : {"HID.TXT", "SYS.TXT", "RO.TXT"}) write_text(win / name, "old");
  for (const auto& [flag, name] :
       {std::pair{"+h", "HID.TXT"}, {"+s", "HID.TXT"}, {"+s", "SYS.TXT"}, {"+r", "RO.TXT"}})
    ASSERT_EQ(run_piped(win.path(), env("WINE"), {"attrib", flag, name}, "").status, 0);
  const std::string hidden_system = attributes_of(win.path(), "HID.TXT");
  ASSERT_NE(hidden_system.find('H'), std::string::npos) << hidden_system;
  ASSERT_NE(hidden_system.find('S'), std::string::npos) << hidden_system;

  const RunResult w = run_windows(p, win.path(), {"/W"});
  EXPECT_EQ(w.out,
            finished_line("HID.TXT") + finished_line("SYS.TXT") + "Could not open RO.TXT\r\n");
  EXPECT_EQ(testing::slurp(win / "HID.TXT"), "new");
  EXPECT_EQ(testing::slurp(win / "SYS.TXT"), "new");
  EXPECT_EQ(testing::slurp(win / "RO.TXT"), "old");
  EXPECT_EQ(attributes_of(win.path(), "HID.TXT"), hidden_system);
  const std::string system = attributes_of(win.path(), "SYS.TXT");
  EXPECT_NE(system.find('S'), std::string::npos) << system;
  EXPECT_EQ(system.find('H'), std::string::npos) << system;
  EXPECT_EQ(names_in(win.path()), (std::set<std::string>{"HID.TXT", "RO.TXT", "SYS.TXT"}));
}

// Reads from fd until text appears or the child ends; returns what was read.
std::string read_until(int fd, const std::string& text) {
  std::string seen;
  char buf[512];
  while (seen.find(text) == std::string::npos) {
    pollfd pfd = {fd, POLLIN, 0};
    if (::poll(&pfd, 1, 20000) <= 0) break;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<size_t>(n));
  }
  return seen;
}

// On a console: the question takes one key without Enter, the bar's cells
// show as their characters, and so do a name's bytes that could drive the
// console (0x7F, and 0x9B, which is CSI on some terminals).
TEST(WineEndToEnd, OnAConsoleKeysNeedNoEnterAndTextShowsAsCharacters) {
  Programs p;
  programs_of_bytes(p, testing::archive_of({testing::stored("\x7F\x9B.TXT", "x"),
                                            testing::stored("A.TXT", "new")}));
  TempDir out;
  write_text(out / "A.TXT", "old");
  int master = -1;
  const std::string wine = env("WINE"), program = p.windows_program.string();
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::chdir(out.path().c_str()) != 0) ::_exit(120);
    ::execl(wine.c_str(), wine.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(122);
  }
  std::string seen = read_until(master, "[Y/N]:");
  ASSERT_NE(seen.find("A.TXT exists.  Overwrite it? [Y/N]:"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Expanding \xE2\x8C\x82\xC2\xA2.TXT "), std::string::npos) << seen;
  EXPECT_EQ(seen.find('\x7F'), std::string::npos) << seen;
  // One key at a time, without Enter: x is echoed and ignored, y answers.
  ASSERT_EQ(::write(master, "x", 1), 1);
  seen += read_until(master, "x");
  ASSERT_EQ(::write(master, "y", 1), 1);
  seen += read_until(master, "Finished. \r\nExpanding A.TXT");
  seen += read_until(master, "Finished.");
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  ::close(master);
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
  EXPECT_NE(seen.find("\xE2\x96\x91"), std::string::npos) << seen;  // the light shade cell
  EXPECT_EQ(testing::slurp(out / "A.TXT"), "new");
}

}  // namespace
}  // namespace sfx
