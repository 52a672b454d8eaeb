// Extraction never costs the user a file: self-extracting programs run as
// processes against old files of every kind (none, plain, hard-linked,
// read-only, a symbolic link) with every way a member can end (success, CRC
// mismatch, a write failure, a signal or SIGKILL mid-member); replaced files
// that wait for their rename when the program is interrupted or killed; two
// programs extracting into one directory at once; member names from code
// page 437 in UTF-8 and other locales; archive text on a terminal.
#include <dirent.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "archive_fixture.h"
#include "sample_data.h"
#include "test_files.h"

namespace sfx::testing {
namespace {

const std::string bar_start = std::string(10, '\xB0') + std::string(10, '\b');
const std::string old_text = "old contents\n";

// The names in dir, "." and ".." left out, sorted.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

int temporary_files(const fs::path& dir) {
  int n = 0;
  for (const std::string& e : entries(dir))
    if (e.find(".~sfx") != std::string::npos) ++n;
  return n;
}

bool has_temporary_file(const fs::path& dir) { return temporary_files(dir) > 0; }

// A self-extracting program in dir holding the raw archive given.
fs::path wrap(const fs::path& dir, const std::string& name, const Bytes& archive) {
  write_bytes(dir / (name + ".raw"), archive);
  const RunResult r = run(dir, {"wrap", name + ".raw", "-o", name});
  EXPECT_EQ(r.status, 0) << r.err;
  return dir / name;
}

struct FileState {
  bool exists = false;
  bool symlink = false;
  std::string data;
  std::time_t mtime = 0;
  mode_t mode = 0;
  nlink_t links = 0;
};

FileState state_of(const fs::path& p) {
  FileState s;
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return s;
  s.exists = true;
  s.symlink = S_ISLNK(st.st_mode);
  s.mtime = st.st_mtime;
  s.mode = st.st_mode & 07777;
  s.links = st.st_nlink;
  if (!s.symlink) s.data = slurp(p);
  return s;
}

enum class Old { none, file, hard_link, read_only, symlink };
enum class End { success, crc_mismatch, write_failure, signal, kill };

// The programs of the table, built once: A.TXT well, with a wrong CRC, and
// one large enough to be caught mid-member.
struct Programs {
  TempDir dir;
  fs::path good, bad, big;
  Bytes member = text_like(5000, 7);
  Bytes big_member = text_like(8000000, 8);

  Programs() {
    MemberSpec m;
    m.name = "A.TXT";
    m.stored = m.original = member;
    good = wrap(dir.path(), "good.sfx", archive_of({m}));
    m.crc = crc16_of(member) ^ 1;
    bad = wrap(dir.path(), "bad.sfx", archive_of({m}));
    MemberSpec large;
    large.name = "A.TXT";
    large.stored = large.original = big_member;
    big = wrap(dir.path(), "big.sfx", archive_of({large}));
  }
};

const Programs& programs() {
  static const Programs p;
  return p;
}

// Whether the child is writing a member into out: a temporary file shows,
// or it holds more than `queued` unnamed files there.
bool writing_into(pid_t pid, const fs::path& out, int queued = 0) {
  return has_temporary_file(out) || unnamed_files(pid, out) > queued;
}

// Runs `program` with args in out and strikes with sig while `member` is
// being written: stopped once `writing` holds, checked, then signalled and
// let go. Returns false when the member finished first.
template <class Writing>
bool signal_mid_member(const fs::path& out, const fs::path& program,
                       const std::vector<std::string>& args, const std::string& member,
                       const std::string& input, int sig, int* wstatus, std::string* console,
                       Writing writing) {
  TempDir streams;
  const ChildStreams files = {streams / "in", streams / "out", streams / "err"};
  write_text(files.in, input);
  const pid_t pid = spawn(out, args, program.string(), files);
  bool caught = false;
  for (;;) {
    if (::waitpid(pid, wstatus, WNOHANG) == pid) break;  // ended before the signal
    if (!writing(pid)) continue;
    ::kill(pid, SIGSTOP);
    ::waitpid(pid, wstatus, WUNTRACED);
    caught = writing(pid);
    if (caught) ::kill(pid, sig);
    ::kill(pid, SIGCONT);
    ::waitpid(pid, wstatus, 0);
    break;
  }
  *console = slurp(files.out);
  // A signal that comes once the member has finished strikes while it is
  // being put in place: before the rename only the temporary file goes, a
  // signal held during the rename waits until the file is there. Neither is
  // mid-member: try again.
  const size_t line = console->find("Expanding " + member + " ");
  if (caught && line != std::string::npos && console->find("Finished. ", line) != std::string::npos)
    caught = false;
  return caught;
}

bool signal_mid_member(const fs::path& out, const std::string& input, int sig, int* wstatus,
                       std::string* console) {
  return signal_mid_member(out, programs().big, {}, "A.TXT", input, sig, wstatus, console,
                           [&](pid_t pid) { return writing_into(pid, out); });
}

TEST(SafeExtract, AnOldFileSurvivesEveryFailureAndIsReplacedWhole) {
  const Programs& progs = programs();
  const std::time_t old_time = local_time(2001, 2, 3, 4, 5, 6);
  const std::time_t member_time = local_time(2025, 1, 1, 12, 0, 0);
  const mode_t mask = ::umask(022);
  ::umask(mask);
  const std::string question = "A.TXT exists.  Overwrite it? [Y/N]:y\r\n";
  const struct {
    const char* what;
    Old old;
  } olds[] = {{"no old file", Old::none},
              {"old file", Old::file},
              {"hard-linked old file", Old::hard_link},
              {"read-only old file", Old::read_only},
              {"symbolic link", Old::symlink}};
  // The 8 MB member is flushed to the disk in the background as it is
  // written; its write failure comes while a flush may still run.
  const struct {
    const char* what;
    End end;
    int sig;
    bool big;
  } ends[] = {{"success", End::success, 0, false},
              {"8 MB, success", End::success, 0, true},
              {"CRC mismatch", End::crc_mismatch, 0, false},
              {"write failure", End::write_failure, 0, false},
              {"8 MB, write failure at 6 MB", End::write_failure, 0, true},
              {"SIGINT", End::signal, SIGINT, false},
              {"SIGTERM", End::signal, SIGTERM, false},
              {"SIGHUP", End::signal, SIGHUP, false},
              {"SIGQUIT", End::signal, SIGQUIT, false},
              {"SIGKILL", End::kill, SIGKILL, false}};
  for (const auto& o : olds) {
    for (const auto& e : ends) {
      // A read-only file is refused before any member starts.
      const bool signalled = e.end == End::signal || e.end == End::kill;
      if (o.old == Old::read_only && signalled) continue;
      SCOPED_TRACE(std::string(o.what) + ", " + e.what);
      auto plant = [&](const fs::path& dir) {
        const fs::path target = dir / "A.TXT", other = dir / "OTHER";
        if (o.old == Old::symlink) {
          write_text(other, old_text);
          set_mtime(other, old_time);
          fs::create_symlink("OTHER", target);
        } else if (o.old != Old::none) {
          write_text(target, old_text);
          set_mtime(target, old_time);
          ASSERT_EQ(::chmod(target.c_str(), o.old == Old::read_only ? 0444 : 0640), 0);
          if (o.old == Old::hard_link) {
            ASSERT_EQ(::link(target.c_str(), other.c_str()), 0);
          }
        }
      };
      auto out = std::make_unique<TempDir>();
      plant(out->path());
      FileState before = state_of(*out / "A.TXT"), other_before = state_of(*out / "OTHER");
      const std::string asked = o.old == Old::none ? "" : question;

      if (signalled) {
        int wstatus = 0;
        std::string console;
        bool caught = signal_mid_member(out->path(), "y", e.sig, &wstatus, &console);
        for (int attempt = 1; attempt < 20 && !caught; ++attempt) {  // it finished first
          out = std::make_unique<TempDir>();
          plant(out->path());
          // A symbolic link planted again has a time of its own.
          before = state_of(*out / "A.TXT");
          other_before = state_of(*out / "OTHER");
          caught = signal_mid_member(out->path(), "y", e.sig, &wstatus, &console);
        }
        ASSERT_TRUE(caught) << "never caught mid-member";
        ASSERT_TRUE(WIFSIGNALED(wstatus)) << wstatus;
        EXPECT_EQ(WTERMSIG(wstatus), e.sig);
        const std::string most = asked + "Expanding A.TXT " + bar_start + std::string(10, '\xDB');
        if (e.end == End::kill) {
          // No handler writes out the console: what was written before the
          // key was read, at most.
          EXPECT_TRUE(console.size() <= most.size() &&
                      most.compare(0, console.size(), console) == 0)
              << console;
        } else {
          // The console as far as it got, written out by the handler: the
          // member's start and some cells, or all of its line when the
          // signal came while the finished file was put in place.
          EXPECT_TRUE((console.size() <= most.size() &&
                       most.compare(0, console.size(), console) == 0 &&
                       console.size() >= asked.size()) ||
                      console == asked + finished_line("A.TXT"))
              << console;
        }
      } else {
        const fs::path& program = e.big                        ? progs.big
                                  : e.end == End::crc_mismatch ? progs.bad
                                                               : progs.good;
        const long limit = e.end != End::write_failure ? 0 : e.big ? 6000000 : 1000;
        const RunResult r = run(out->path(), {}, program.string(), limit, "y");
        const std::string& console = r.out;
        if (o.old == Old::read_only) {
          EXPECT_EQ(r.status, 1);
          EXPECT_EQ(console, question + "Could not open A.TXT\r\n");
        } else if (e.end == End::success) {
          EXPECT_EQ(r.status, 0);
          EXPECT_EQ(console, asked + finished_line("A.TXT"));
        } else if (e.end == End::crc_mismatch) {
          EXPECT_EQ(r.status, 1);
          EXPECT_EQ(console, asked + "Expanding A.TXT " + bar_start + std::string(10, '\xDB') +
                                 std::string(10, '\b') + "CRC mismatch, file damaged.\r\n");
        } else if (!e.big) {
          EXPECT_EQ(r.status, 7);
          EXPECT_EQ(console,
                    asked + "Expanding A.TXT " + bar_start + "Disk full or write error\r\n");
        } else {
          // Some cells, then the error at the write that failed.
          EXPECT_EQ(r.status, 7);
          const std::string start = asked + "Expanding A.TXT " + bar_start;
          const std::string error = "Disk full or write error\r\n";
          ASSERT_GE(console.size(), start.size() + error.size()) << console;
          EXPECT_EQ(console.compare(0, start.size(), start), 0) << console;
          EXPECT_EQ(console.substr(console.size() - error.size()), error) << console;
          const std::string cells =
              console.substr(start.size(), console.size() - start.size() - error.size());
          EXPECT_EQ(cells, std::string(cells.size(), '\xDB')) << console;
        }
      }

      // Only SIGKILL can leave a temporary file, and one at most.
      EXPECT_LE(temporary_files(out->path()), e.end == End::kill ? 1 : 0);
      const FileState after = state_of(*out / "A.TXT"), other_after = state_of(*out / "OTHER");
      // The other name of a hard link and a symbolic link's target never change.
      EXPECT_EQ(other_after.exists, other_before.exists);
      EXPECT_EQ(other_after.data, other_before.data);
      EXPECT_EQ(other_after.mtime, other_before.mtime);
      const bool replaced = e.end == End::success && o.old != Old::read_only;
      if (replaced) {
        EXPECT_FALSE(after.symlink);
        const Bytes& member = e.big ? progs.big_member : progs.member;
        EXPECT_EQ(after.data, std::string(member.begin(), member.end()));
        EXPECT_EQ(after.mtime, member_time);
        EXPECT_EQ(after.links, 1u);
        const bool kept_mode = o.old == Old::file || o.old == Old::hard_link;
        EXPECT_EQ(after.mode, kept_mode ? 0640u : 0666u & ~mask);
      } else {
        EXPECT_EQ(after.exists, before.exists);
        EXPECT_EQ(after.symlink, before.symlink);
        EXPECT_EQ(after.data, before.data);
        EXPECT_EQ(after.mtime, before.mtime);
        EXPECT_EQ(after.mode, before.mode);
        EXPECT_EQ(after.links, before.links);
      }
    }
  }
}

// Replaced files wait, unnamed, to be synced and renamed in a batch. A
// signal while a later member is written puts every one of them in place
// before the program dies (the console called them finished); SIGKILL leaves
// their old files whole. Past a batch of 256 they all take their places.
TEST(SafeExtract, ReplacedFilesWaitingForTheirRenameAreFinishedBySignalsAndLostToSigkill) {
  TempDir src;
  const int count = 20;
  std::vector<MemberSpec> members;
  for (int i = 0; i < count; ++i) {
    members.push_back(stored("F" + std::to_string(i) + ".TXT", "new " + std::to_string(i)));
  }
  MemberSpec big;
  big.name = "BIG.BIN";
  big.stored = big.original = text_like(8000000, 9);
  members.push_back(big);
  const fs::path program = wrap(src.path(), "queue.sfx", archive_of(members));
  auto plant = [&](const fs::path& dir) {
    for (int i = 0; i < count; ++i) write_text(dir / ("F" + std::to_string(i) + ".TXT"), old_text);
  };
  for (const int sig : {SIGINT, SIGTERM, SIGKILL}) {
    SCOPED_TRACE("signal " + std::to_string(sig));
    bool caught = false;
    int wstatus = 0;
    std::string console;
    std::unique_ptr<TempDir> out;
    for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
      out = std::make_unique<TempDir>();
      plant(out->path());
      // Every small member waits in the queue and the new BIG.BIN is being
      // written: count + 1 unnamed files, and no BIG.BIN yet.
      caught = signal_mid_member(
          out->path(), program, {"/W"}, "BIG.BIN", "", sig, &wstatus, &console, [&](pid_t pid) {
            return unnamed_files(pid, out->path()) == count + 1 && !fs::exists(*out / "BIG.BIN");
          });
    }
    ASSERT_TRUE(caught) << "never caught mid-member";
    ASSERT_TRUE(WIFSIGNALED(wstatus)) << wstatus;
    EXPECT_EQ(WTERMSIG(wstatus), sig);
    for (int i = 0; i < count; ++i) {
      const std::string name = "F" + std::to_string(i) + ".TXT";
      EXPECT_EQ(slurp(*out / name), sig == SIGKILL ? old_text : "new " + std::to_string(i)) << name;
      if (sig != SIGKILL) EXPECT_NE(console.find(finished_line(name)), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(*out / "BIG.BIN"));
    EXPECT_LE(temporary_files(out->path()), sig == SIGKILL ? 1 : 0);
  }

  std::vector<MemberSpec> many;
  std::string all_finished;
  for (int i = 0; i < 300; ++i) {
    many.push_back(stored("M" + std::to_string(i) + ".TXT", "new " + std::to_string(i)));
    all_finished += finished_line(many.back().name);
  }
  const fs::path batches = wrap(src.path(), "many.sfx", archive_of(many));
  // Also with room for only 64 open files: the files waiting for their
  // renames then take their places whenever no file can be opened.
  for (const rlim_t open_files : {RLIM_INFINITY, rlim_t{64}}) {
    SCOPED_TRACE(open_files == RLIM_INFINITY ? "no limit" : "64 open files");
    TempDir out;
    for (const MemberSpec& m : many) write_text(out / m.name, old_text);
    rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit lim = old;
    if (open_files != RLIM_INFINITY) lim.rlim_cur = open_files;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lim), 0);
    const RunResult r = run(out.path(), {"/W"}, batches.string());
    ::setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, all_finished);
    for (int i = 0; i < 300; ++i)
      EXPECT_EQ(slurp(out / many[i].name), "new " + std::to_string(i)) << many[i].name;
    EXPECT_EQ(entries(out.path()).size(), 300u);
  }
}

// Two programs with the same member names extract into one directory at
// once, replacing without asking: neither fails, and each file is wholly
// one program's version.
TEST(SafeExtract, TwoProgramsIntoOneDirectoryAtOnce) {
  TempDir src;
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("F" + std::to_string(i) + ".TXT");
  std::vector<Bytes> versions[2];
  fs::path program[2];
  for (int v = 0; v < 2; ++v) {
    std::vector<MemberSpec> members;
    for (size_t i = 0; i < names.size(); ++i) {
      MemberSpec m;
      m.name = names[i];
      m.stored = m.original = text_like(3000 + 100 * i, static_cast<uint32_t>(100 * v + i));
      versions[v].push_back(m.original);
      members.push_back(m);
    }
    program[v] = wrap(src.path(), "v" + std::to_string(v) + ".sfx", archive_of(members));
  }
  std::string all_finished;
  for (const std::string& n : names) all_finished += finished_line(n);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDir out, streams;
    ChildStreams files[2];
    pid_t pid[2];
    for (int v = 0; v < 2; ++v) {
      const std::string tag = std::to_string(v);
      files[v] = {streams / ("in" + tag), streams / ("out" + tag), streams / ("err" + tag)};
      write_text(files[v].in, "");
    }
    for (int v = 0; v < 2; ++v) pid[v] = spawn(out.path(), {"/W"}, program[v].string(), files[v]);
    for (int v = 0; v < 2; ++v) {
      int wstatus = 0;
      ::waitpid(pid[v], &wstatus, 0);
      EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << v << ": " << wstatus;
      EXPECT_EQ(slurp(files[v].out), all_finished) << v;
    }
    EXPECT_EQ(entries(out.path()).size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      const Bytes got = read_bytes(out / names[i]);
      EXPECT_TRUE(got == versions[0][i] || got == versions[1][i]) << names[i];
    }
  }
}

// In a UTF-8 locale a name's bytes from 0x80 up become the UTF-8 of their
// code page 437 characters, and every check looks at that name; the
// destination word is the user's and stays as typed. Elsewhere the bytes
// are used as they are. The console shows the archive's bytes.
TEST(SafeExtract, MemberNamesInTheHostsCharacterSet) {
  TempDir src;
  const std::string member =
      "\x9A"
      "BER.TXT";  // Ü in code page 437
  const std::string utf8_name =
      "\xC3\x9C"
      "BER.TXT";                         // Ü in UTF-8
  const std::string dest = "d\xC3\xA9";  // "dé" as typed in UTF-8
  const fs::path program = wrap(src.path(), "names.sfx", archive_of({stored(member, "new")}));
  enum Planted { nothing, old_file, read_only, symlink };
  const struct {
    const char* what;
    const char* locale;
    Planted planted;
    std::vector<std::string> args;
    std::string input;
    std::string console;
    std::string host_name;  // where the member's data or the planted file is
    std::string content;
  } cases[] = {
      {"UTF-8", "C.UTF-8", nothing, {}, "", finished_line(member), utf8_name, "new"},
      {"C", "C", nothing, {}, "", finished_line(member), member, "new"},
      {"UTF-8 into a UTF-8 destination",
       "C.UTF-8",
       nothing,
       {dest},
       "",
       finished_line(member),
       dest + "/" + utf8_name,
       "new"},
      {"UTF-8 question",
       "C.UTF-8",
       old_file,
       {},
       "n",
       member + " exists.  Overwrite it? [Y/N]:n\r\n",
       utf8_name,
       "old"},
      {"UTF-8 read-only",
       "C.UTF-8",
       read_only,
       {"/W"},
       "",
       "Could not open " + member + "\r\n",
       utf8_name,
       "old"},
      {"UTF-8 symbolic link",
       "C.UTF-8",
       symlink,
       {"/W"},
       "",
       finished_line(member),
       utf8_name,
       "new"},
      {"C question",
       "C",
       old_file,
       {},
       "y",
       member + " exists.  Overwrite it? [Y/N]:y\r\n" + finished_line(member),
       member,
       "new"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir out;
    fs::create_directory(out / dest);
    if (c.planted != nothing) {
      if (c.planted == symlink) {
        write_text(out / "TARGET", "old");
        fs::create_symlink("TARGET", out / c.host_name);
      } else {
        write_text(out / c.host_name, "old");
        if (c.planted == read_only) fs::permissions(out / c.host_name, fs::perms::owner_read);
      }
    }
    const RunResult r =
        run(out.path(), c.args, program.string(), 0, c.input, {"LC_ALL=" + std::string(c.locale)});
    EXPECT_EQ(r.status, c.planted == read_only ? 1 : 0);
    EXPECT_EQ(r.out, c.console);
    EXPECT_FALSE(fs::is_symlink(out / c.host_name));
    EXPECT_EQ(slurp(out / c.host_name), c.content);
    if (c.planted == symlink) {
      EXPECT_EQ(slurp(out / "TARGET"), "old");
    }
    // Nothing under the other spelling of the name.
    const std::string other = c.host_name.find(utf8_name) != std::string::npos ? member : utf8_name;
    EXPECT_FALSE(fs::exists(out / other));
    EXPECT_FALSE(has_temporary_file(out.path()));
  }
}

// Names and comments from the archive reach a terminal as characters (or
// '?'), never as controls; into a file the stub writes the archive's bytes,
// and `sfxbuild list` the locale's characters, as on a terminal. The stub
// (its comments and "Expanding" line) and `sfxbuild list` follow the rule.
TEST(SafeExtract, ArchiveTextCannotDriveATerminal) {
  TempDir src;
  const std::string name =
      "\x9B"
      "A.TXT";  // 0x9B: a C1 control (CSI), ¢ in code page 437
  const std::string title = "\x1B]0;title\x07";
  const Bytes archive = archive_of({stored(name, "x")}, [&] {
    Bytes tail = comment(0, title);
    append(tail, comment(1, "\x1B[2J"));
    append(tail, records_end());
    return tail;
  }());
  write_bytes(src / "t.raw", archive);
  const fs::path program = wrap(src.path(), "t.sfx", archive);
  const struct {
    const char* locale;  // nullptr: into a file
    std::string name, title, clear;
  } cases[] = {
      {"C.UTF-8",
       "\xC2\xA2"
       "A.TXT",
       "\xE2\x86\x90]0;title\xE2\x80\xA2", "\xE2\x86\x90[2J"},
      {"C", "?A.TXT", "?]0;title?", "?[2J"},
      {nullptr, name, title, "\x1B[2J"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale != nullptr ? c.locale : "file");
    TempDir out;
    const std::vector<std::string> list_args = {"list", (src / "t.raw").string()};
    const std::string stub_seen =
        c.locale != nullptr ? testing::run_on_terminal(out.path(), {}, program.string(), c.locale)
                            : run(out.path(), {}, program.string()).out;
    const std::string list_seen =
        c.locale != nullptr
            ? testing::run_on_terminal(out.path(), list_args, SFXBUILD_PATH, c.locale)
            : run(out.path(), list_args, SFXBUILD_PATH, 0, "", {"LC_ALL=C.UTF-8"}).out;
    const auto& l = c.locale != nullptr ? c : cases[0];  // into a file: the UTF-8 text
    EXPECT_NE(stub_seen.find("Expanding " + c.name + " "), std::string::npos) << stub_seen;
    EXPECT_EQ(stub_seen.find(c.title + "\r\n"), 0u) << stub_seen;
    EXPECT_NE(stub_seen.find("\r\n" + c.clear + "\r\nExpanding "), std::string::npos) << stub_seen;
    EXPECT_NE(list_seen.find("Archive comment: " + l.title + "\n"), std::string::npos) << list_seen;
    EXPECT_NE(list_seen.find("\n" + l.name + " "), std::string::npos) << list_seen;
    EXPECT_NE(list_seen.find("  Comment: " + l.clear + "\n"), std::string::npos) << list_seen;
    EXPECT_EQ(list_seen.find('\x1B'), std::string::npos) << list_seen;
    if (c.locale != nullptr) {
      EXPECT_EQ(stub_seen.find('\x1B'), std::string::npos) << stub_seen;
      EXPECT_EQ(stub_seen.find('\x07'), std::string::npos) << stub_seen;
    }
  }
}

}  // namespace
}  // namespace sfx::testing
