// End to end: self-extracting programs made by sfxbuild, run as processes in
// temporary directories; console bytes, exit status, files and times.
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_fixture.h"
#include "far_positions.h"
#include "sample_data.h"
#include "test_files.h"

namespace sfx {
namespace {

namespace fs = std::filesystem;
using testing::finished_line;
using testing::read_bytes;
using testing::run;
using testing::RunResult;
using testing::TempDir;
using testing::write_bytes;
using testing::write_text;
using Bytes = std::vector<uint8_t>;

// Builds `name` in dir from the files given (names relative to dir), with
// the stub of this build (sanitized in a sanitizer build).
void build(const fs::path& dir, const std::string& name, const std::vector<std::string>& args) {
  std::vector<std::string> a = {"create", name, "--stub", SFXSTUB_PATH};
  a.insert(a.end(), args.begin(), args.end());
  const RunResult r = run(dir, a);
  // ASSERT_EQ returns from the function it stands in, which is why this helper is void.
  ASSERT_EQ(r.status, 0) << r.err;
}

// Starts the built program itself, where run without a program starts the builder. Members without
// a destination land in cwd. With the default empty input a question finds no answer.
RunResult run_sfx(const fs::path& cwd, const fs::path& program, std::vector<std::string> args = {},
                  const std::string& input = "") {
  return run(cwd, args, program.string(), 0, input);
}

TEST(EndToEnd, StoredMembersWithTheirDatesAndTimes) {
  // The sources and the output have directories of their own: no member exists yet where it is
  // extracted, so no question mixes into the console text.
  TempDir src, out;
  write_text(src / "README.TXT", "Read me.\n");
  write_bytes(src / "DATA.BIN", testing::random_bytes(100000, 1));
  const std::time_t stamp = testing::local_time(2021, 6, 15, 10, 20, 30);
  testing::set_mtime(src / "README.TXT", stamp);
  // Stored times have steps of two seconds: 10:20:31 comes back as 10:20:30, so both files are
  // expected to carry stamp.
  testing::set_mtime(src / "DATA.BIN", stamp + 1);  // odd seconds round down
  build(src.path(), "out.sfx", {"README.TXT", "DATA.BIN", "--method", "2"});

  const RunResult r = run_sfx(out.path(), src / "out.sfx");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, finished_line("README.TXT") + finished_line("DATA.BIN"));
  EXPECT_EQ(read_bytes(out / "README.TXT"), read_bytes(src / "README.TXT"));
  EXPECT_EQ(read_bytes(out / "DATA.BIN"), read_bytes(src / "DATA.BIN"));
  struct stat st {};
  ASSERT_EQ(::stat((out / "README.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, stamp);
  ASSERT_EQ(::stat((out / "DATA.BIN").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, stamp);
}

TEST(EndToEnd, OverwriteQuestionAndDestination) {
  TempDir src, out;
  write_text(src / "A.TXT", "new");
  build(src.path(), "out.sfx", {"A.TXT", "--method", "2"});
  fs::create_directories(out / "dest");
  write_text(out / "A.TXT", "old");
  write_text(out / "dest/A.TXT", "old");

  // The cases share one output directory and run in this order. The ones that keep the old file
  // come first; \"y\" then replaces dest/A.TXT, and /W replaces A.TXT, which is still old by then.
  // A key other than an answer, such as x or 7, is echoed and the program reads on. An n typed by
  // the user is status 0, an end of input is shown as N with status 1.
  const struct {
    std::vector<std::string> args;
    std::string input;
    std::string console;
    std::string file;
    std::string content;
    int status = 0;
  } cases[] = {
      {{}, "xn", "A.TXT exists.  Overwrite it? [Y/N]:xn\r\n", "A.TXT", "old"},
      // Nobody answered: no, shown, and a status a script can tell from an update.
      {{}, "", "A.TXT exists.  Overwrite it? [Y/N]:N\r\n", "A.TXT", "old", 1},
      {{"dest"}, "7n", "dest\\A.TXT exists.  Overwrite it? [Y/N]:7n\r\n", "dest/A.TXT", "old"},
      {{"dest"},
       "y",
       "dest\\A.TXT exists.  Overwrite it? [Y/N]:y\r\n" + finished_line("A.TXT"),
       "dest/A.TXT",
       "new"},
      {{"/W"}, "", finished_line("A.TXT"), "A.TXT", "new"},
  };
  for (const auto& c : cases) {
    const RunResult r = run_sfx(out.path(), src / "out.sfx", c.args, c.input);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.console);
    EXPECT_EQ(testing::slurp(out / c.file), c.content);
  }
}

// On this host only /W and /w are the switch: any other word that begins
// with a slash is a path, so a mistyped or missing directory gets "Could
// not open" per member and nothing lands in the current directory; an
// argument with a blank, which the command line would split into words, is
// refused before anything is opened.
TEST(EndToEnd, SlashWordsArePathsAndBlanksAreRefused) {
  TempDir src;
  write_text(src / "A.TXT", "new");
  build(src.path(), "out.sfx", {"A.TXT", "--method", "2"});
  const std::string refused =
      "Destination directory name cannot hold blanks or control characters.\r\n"
      "Usage: program [/W] [DIRECTORY]; --help tells more.\r\n";
  // The first case begins like the switch but goes on, so it must be taken as a path in full, W
  // included. The console shows the slashes of a path as backslashes.
  const struct {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string console;
  } cases[] = {
      {"a missing directory after a W",
       {"/Wsfx-no-such-dir"},
       1,
       "Could not open \\Wsfx-no-such-dir\\A.TXT\r\n"},
      {"a missing directory",
       {"/W", "/sfx-no-such-dir"},
       1,
       "Could not open \\sfx-no-such-dir\\A.TXT\r\n"},
      {"another letter", {"/X"}, 1, "Could not open \\X\\A.TXT\r\n"},
      {"a blank", {"target dir"}, 1, refused},
      {"a blank behind the switch", {"/W", "target dir"}, 1, refused},
      {"a tab", {"target\tdir"}, 1, refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh directory for each case, so that nothing an earlier case did can hide in the
    // listing.
    TempDir out;
    write_text(out / "A.TXT", "old");
    // Both readings of \"target dir\" get a directory that exists: its last word alone and the
    // whole name. Refusal then cannot come from a directory that is merely missing.
    fs::create_directory(out / "dir");
    fs::create_directory(out / "target dir");
    const RunResult r = run_sfx(out.path(), src / "out.sfx", c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.console);
    // The old A.TXT would show a destination that was dropped and replaced by the current
    // directory, above all in the cases with /W, where no question would stop the overwrite.
    EXPECT_EQ(testing::slurp(out / "A.TXT"), "old");
    EXPECT_EQ(testing::listing(out.path()), (std::set<std::string>{"A.TXT", "dir", "target dir"}));
  }
}

TEST(EndToEnd, AbsoluteDestinationIsAPathNotASwitch) {
  TempDir src, out, elsewhere;
  write_text(src / "A.TXT", "new");
  build(src.path(), "out.sfx", {"A.TXT", "--method", "2"});
  // The absolute path begins with a slash just as /W does. The program runs in a third directory,
  // so a path wrongly taken as a switch would leave the member there, which the last check rules
  // out.
  const RunResult r = run_sfx(elsewhere.path(), src / "out.sfx", {"/W", out.path().string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, finished_line("A.TXT"));
  EXPECT_EQ(testing::slurp(out / "A.TXT"), "new");
  EXPECT_FALSE(fs::exists(elsewhere / "A.TXT"));
}

TEST(EndToEnd, SymlinkAtTheOutputPathIsReplacedNotFollowed) {
  TempDir src, out;
  write_text(src / "LINK.TXT", "member");
  build(src.path(), "out.sfx", {"LINK.TXT", "--method", "2"});
  write_text(out / "sentinel", "keep");
  fs::create_directories(out / "dest");
  // The link's target is relative to dest, so it leads to the sentinel in the directory above.
  // Writing through the link would turn \"keep\" into \"member\".
  fs::create_symlink("../sentinel", out / "dest/LINK.TXT");
  // /W skips the question, so the link is replaced with no answer needed.
  const RunResult r = run_sfx(out.path(), src / "out.sfx", {"/W", "dest"});
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(fs::is_symlink(out / "dest/LINK.TXT"));
  EXPECT_EQ(testing::slurp(out / "dest/LINK.TXT"), "member");
  EXPECT_EQ(testing::slurp(out / "sentinel"), "keep");
}

// A 2 GiB program whose second member's size leads the next header past 4
// GiB: the member list ends there with the warning, status 1, and the
// program never starts over from an earlier place in its file.
TEST(EndToEnd, AHeaderPast4GiBEndsTheMembers) {
  TempDir dir;
  std::string why;
  const fs::path program = dir / "P.EXE";
  // The file is sparse, as it would otherwise take gigabytes of disk. Where it cannot be written
  // the test is skipped with the reason, not failed.
  if (!testing::write_sparse(program, testing::program_past_4gib(read_bytes(SFXSTUB_PATH)), &why))
    GTEST_SKIP() << why;
  const struct {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {
      {"into the current directory", {}},
      {"with /W into a directory", {"/W", "out"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // In the second round the directory is already there; create_directory then returns false
    // without an error.
    fs::create_directory(dir / "out");
    const RunResult r = run_sfx(dir.path(), program, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, testing::far_console);
    // In neither case may a member be left beside the program.
    EXPECT_EQ(testing::listing(dir.path()), (std::set<std::string>{"P.EXE", "out"}));
  }
}

TEST(EndToEnd, CommentsShowAndList) {
  TempDir src, out;
  write_text(src / "A.TXT", "a");
  write_text(src / "B.TXT", "b");
  build(src.path(), "out.sfx",
        {"A.TXT", "B.TXT", "--comment", "Archive note", "--member-comment", "B.TXT=About B"});
  // The archive comment comes before the first member, a member's comment right before that
  // member's own line. A.TXT has none and adds no line.
  const RunResult r = run_sfx(out.path(), src / "out.sfx");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Archive note\r\n" + finished_line("A.TXT") + "About B\r\n" + finished_line("B.TXT"));

  // This run is the builder's list command, not the program: its lines end in a bare newline, and
  // it reads the comments back from the finished file. The total of 2 bytes is one for each
  // member.
  const RunResult l = run(src.path(), {"list", "out.sfx"});
  EXPECT_EQ(l.status, 0);
  EXPECT_NE(l.out.find("Archive comment: Archive note\n"), std::string::npos) << l.out;
  EXPECT_NE(l.out.find("B.TXT"), std::string::npos);
  EXPECT_NE(l.out.find("  Comment: About B\n"), std::string::npos) << l.out;
  EXPECT_NE(l.out.find("2 members, 2 bytes"), std::string::npos) << l.out;
}

TEST(EndToEnd, EveryMethodRoundTrips) {
  // The inputs differ in kind: text, bytes that hardly compress, long runs, and an empty member,
  // which must still give its finished line and an empty file. The first three are larger than
  // 65535 bytes, more than a 16-bit count holds.
  TempDir src;
  write_bytes(src / "TEXT.TXT", testing::text_like(300000, 2));
  write_bytes(src / "RANDOM.BIN", testing::random_bytes(70000, 3));
  write_bytes(src / "RUNS.BIN", testing::runs(200000));
  write_bytes(src / "EMPTY.TXT", {});
  const std::vector<std::string> files = {"TEXT.TXT", "RANDOM.BIN", "RUNS.BIN", "EMPTY.TXT"};
  // Method 8 is built with 9 bits, with the builder's default and with 13 bits.
  const std::vector<std::vector<std::string>> methods = {{"--method", "2"},
                                                         {"--method", "3"},
                                                         {"--method", "8", "--lzw-bits", "9"},
                                                         {"--method", "8"},
                                                         {"--method", "8", "--lzw-bits", "13"},
                                                         {"--method", "9"},
                                                         {"--method", "10"},
                                                         {"--method", "11"},
                                                         {"--method", "auto"}};
  for (const auto& m : methods) {
    // Names the case by its method number and, where --lzw-bits is given, by the width in m[3].
    SCOPED_TRACE(m[1] + (m.size() > 2 ? " " + m[3] : ""));
    std::vector<std::string> args = files;
    args.insert(args.end(), m.begin(), m.end());
    build(src.path(), "out.sfx", args);
    // Made anew for each method; files from the round before would bring up the overwrite question
    // and spoil the console text.
    TempDir out;
    const RunResult r = run_sfx(out.path(), src / "out.sfx");
    EXPECT_EQ(r.status, 0);
    std::string expected;
    for (const std::string& f : files) expected += finished_line(f);
    EXPECT_EQ(r.out, expected);
    for (const std::string& f : files) EXPECT_EQ(read_bytes(out / f), read_bytes(src / f)) << f;
  }
}

// --help, -h and /? print the usage text and extract nothing; a directory
// named -h is still reached as ./-h.
TEST(EndToEnd, HelpAndADirectoryNamedLikeIt) {
  TempDir src, out;
  write_text(src / "A.TXT", "new");
  build(src.path(), "out.sfx", {"A.TXT", "--method", "2"});
  fs::create_directory(out / "-h");
  std::string usage;
  for (const char* word : {"--help", "-h", "/?"}) {
    SCOPED_TRACE(word);
    // /W stands first to show that the help word wins even behind a valid switch. If it did not,
    // A.TXT would be extracted without a question and turn up in the listing.
    const RunResult r = run_sfx(out.path(), src / "out.sfx", {"/W", word});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("This program holds an archive.", 0), 0u) << r.out;
    // The first word's text becomes the reference, so the three words must print the same usage to
    // the byte.
    if (usage.empty()) usage = r.out;
    EXPECT_EQ(r.out, usage);
    EXPECT_EQ(testing::listing(out.path()), (std::set<std::string>{"-h"}));
  }
  // With ./ in front the word is no longer the help switch, and the member goes into the
  // directory.
  const RunResult r = run_sfx(out.path(), src / "out.sfx", {"./-h"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, finished_line("A.TXT"));
  EXPECT_EQ(testing::slurp(out / "-h/A.TXT"), "new");
}

// A signal at the question restores the terminal and ends the program by
// that signal, the old file untouched. (Mid-member: tests/safe_extract_test.cc.)
TEST(EndToEnd, InterruptAtTheQuestionRestoresTheTerminal) {
  TempDir src, out;
  write_text(src / "A.TXT", "new");
  build(src.path(), "out.sfx", {"A.TXT", "--method", "2"});
  write_text(out / "A.TXT", "old");
  const std::string program = (src / "out.sfx").string();
  // Each signal gets a new terminal and a new process, since the program ends by the signal. A.TXT
  // stays \"old\" throughout, so the question comes up again in each round.
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(sig);
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const pid_t pid = ::fork();
    // The child calls setsid first because only a session leader without a terminal can take the
    // slave as its controlling terminal. It then has the slave as both input and output, as in an
    // interactive run.
    if (pid == 0) {
      ::setsid();
      ::ioctl(slave, TIOCSCTTY, 0);
      // SIGQUIT by default dumps core. A limit of zero keeps a core file out of the output
      // directory, whose listing is checked below.
      const struct rlimit no_core = {0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      ::dup2(slave, 0);
      ::dup2(slave, 1);
      ::close(master);
      // A failed chdir or exec leaves by _exit with a status of its own, which the WIFSIGNALED
      // check prints. _exit also keeps the forked copy of the test from running the parent's exit
      // handlers.
      if (::chdir(out.path().c_str()) != 0) ::_exit(120);
      ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      ::_exit(122);
    }
    // Wait for the question; the program then reads a key in raw mode.
    std::string seen;
    char buf[256];
    // A read may return any part of the output, so the pieces are gathered until the whole prompt
    // is there.
    while (seen.find("[Y/N]:") == std::string::npos) {
      const ssize_t n = ::read(master, buf, sizeof buf);
      ASSERT_GT(n, 0);
      seen.append(buf, static_cast<size_t>(n));
    }
    struct termios during {};
    // Waits up to 200 times 5 ms, about a second, for line mode to go off. A signal sent before
    // that would find nothing to restore. The parent keeps its own slave descriptor open and so
    // reads the same terminal settings the program changes.
    for (int i = 0; i < 200; ++i) {  // raw mode is set right after the prompt is flushed
      ASSERT_EQ(::tcgetattr(slave, &during), 0);
      if ((during.c_lflag & ICANON) == 0) break;
      ::usleep(5000);
    }
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
    ::kill(pid, sig);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    // The program must die by the signal itself; a handler that restored the terminal and then
    // called exit would fail here.
    ASSERT_TRUE(WIFSIGNALED(wstatus)) << wstatus;
    EXPECT_EQ(WTERMSIG(wstatus), sig);
    // Read only after waitpid, when the program can no longer change the settings. Line mode and
    // echo, both off at the question, must be back on.
    struct termios after {};
    ASSERT_EQ(::tcgetattr(slave, &after), 0);
    EXPECT_NE(after.c_lflag & ICANON, 0u);
    EXPECT_NE(after.c_lflag & ECHO, 0u);
    EXPECT_EQ(testing::slurp(out / "A.TXT"), "old");
    // The listing also shows that no temporary file is left behind.
    EXPECT_EQ(testing::listing(out.path()), (std::set<std::string>{"A.TXT"}));
    ::close(master);
    ::close(slave);
  }
}

}  // namespace
}  // namespace sfx
