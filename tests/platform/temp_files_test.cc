// Tests of the temporary files that the POSIX host and sfxbuild write their
// outputs through: the names and the modes, commit and discard of named and
// unnamed files, the slots, and the signal handler inside and outside a
// hold, in forked children.
#include "platform/posix/temp_files.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "test_files.h"

namespace sfx::testing {
namespace {

enum class Kind { named, unnamed };

TempFile* create(Kind kind, const std::string& path, mode_t mode) {
  return kind == Kind::named ? temp_create(path.c_str(), ".~t", mode, false)
                             : temp_create(path.c_str(), ".tmp-", mode, true);
}

bool put(TempFile& f, const std::string& data) {
  return ::write(f.fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
}

const char* name_of(Kind kind) { return kind == Kind::named ? "named" : "unnamed"; }

// While written, a named file is DIR/.BASE, the mark and six letters or
// digits, and an unnamed one is not in the directory at all; commit puts
// the whole file at the path, with the mode asked for less the umask, and
// nothing beside it.
TEST(TempFiles, TheFileAppearsWholeAtItsPathOnlyAtCommit) {
  for (const Kind kind : {Kind::named, Kind::unnamed}) {
    SCOPED_TRACE(name_of(kind));
    TempDir dir;
    write_text(dir / "sub/out", "old");
    const mode_t mask = ::umask(027);
    TempFile* f = create(kind, (dir / "sub/out").string(), 0666);
    ::umask(mask);
    ASSERT_NE(f, nullptr) << std::strerror(errno);
    ASSERT_TRUE(put(*f, "new contents"));
    const std::set<std::string> meanwhile = listing(dir / "sub");
    if (kind == Kind::named || f->temp[0] != '\0') {  // a host without unnamed files names it
      ASSERT_EQ(meanwhile.size(), 2u);
      const std::string temp = *meanwhile.begin();
      const std::string prefix = kind == Kind::named ? ".out.~t" : ".out.tmp-";
      EXPECT_EQ(temp.size(), prefix.size() + 6) << temp;
      EXPECT_EQ(temp.compare(0, prefix.size(), prefix), 0) << temp;
      EXPECT_EQ(
          temp.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789",
                                 prefix.size()),
          std::string::npos)
          << temp;
      EXPECT_EQ(slurp(dir / "sub" / temp), "new contents");
      struct stat st {};
      ASSERT_EQ(::stat((dir / "sub" / temp).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0640u);
    } else {
      EXPECT_EQ(meanwhile, std::set<std::string>{"out"});
    }
    EXPECT_EQ(slurp(dir / "sub/out"), "old");
    ASSERT_EQ(temp_commit(*f), 0);
    EXPECT_EQ(f->fd, -1);  // the slot is free
    EXPECT_EQ(listing(dir / "sub"), std::set<std::string>{"out"});
    EXPECT_EQ(slurp(dir / "sub/out"), "new contents");
  }
}

// A commit that cannot rename (the path is a directory that holds a file)
// and a discard leave the directory as it was, and free their slots.
TEST(TempFiles, AFailedCommitAndADiscardLeaveNothing) {
  for (const Kind kind : {Kind::named, Kind::unnamed}) {
    SCOPED_TRACE(name_of(kind));
    TempDir dir;
    write_text(dir / "busy/inside", "x");
    const std::set<std::string> before = listing(dir.path());
    TempFile* f = create(kind, (dir / "busy").string(), 0600);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(put(*f, "data"));
    const int err = temp_commit(*f);
    EXPECT_TRUE(err == EISDIR || err == ENOTEMPTY || err == EEXIST) << std::strerror(err);
    EXPECT_EQ(f->fd, -1);
    f = create(kind, (dir / "gone").string(), 0600);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(put(*f, "data"));
    temp_discard(*f);
    EXPECT_EQ(f->fd, -1);
    EXPECT_EQ(listing(dir.path()), before);
  }
}

TEST(TempFiles, SlotsAndNamesThatDoNotFitAreRefused) {
  TempDir dir;
  TempFile* files[temp_file_capacity];
  for (unsigned i = 0; i < temp_file_capacity; ++i) {
    const std::string name = (dir / "f").string() + std::to_string(i);
    files[i] = temp_create(name.c_str(), ".~t", 0600, false);
    ASSERT_NE(files[i], nullptr);
  }
  errno = 0;
  EXPECT_EQ(temp_create((dir / "more").c_str(), ".~t", 0600, false), nullptr);
  EXPECT_EQ(errno, EMFILE);
  EXPECT_EQ(temp_create((dir / "more").c_str(), ".tmp-", 0600, true), nullptr);
  EXPECT_EQ(errno, EMFILE);
  for (TempFile* f : files) temp_discard(*f);

  // A path that fits with its NUL, but not its temporary name (a dot, the
  // mark and six more), and one a byte longer.
  std::string path = (dir / "").string();
  path.append(temp_path_capacity - 1 - path.size(), 'n');
  for (const std::string& p : {path, path + "n"}) {
    errno = 0;
    EXPECT_EQ(temp_create(p.c_str(), ".~t", 0600, false), nullptr);
    EXPECT_EQ(errno, ENAMETOOLONG);
  }
  EXPECT_EQ(listing(dir.path()), std::set<std::string>{});
}

// A forked child makes a temporary file for dir/out and then does `act`;
// returns how it ended and what it wrote to the pipe.
template <typename Act>
std::pair<int, std::string> child_with_temp_file(const TempDir& dir, Kind kind, Act act) {
  int pipe_fds[2];
  EXPECT_EQ(::pipe(pipe_fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    struct sigaction old[cleanup_signal_count + 1];
    install_signal_cleanup(old);
    TempFile* f = create(kind, (dir / "out").string(), 0600);
    if (f == nullptr || !put(*f, "data")) ::_exit(100);
    act(*f, pipe_fds[1]);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string said;
  char buf[64];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buf, sizeof buf)) > 0) said.append(buf, static_cast<size_t>(n));
  ::close(pipe_fds[0]);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  return {wstatus, said};
}

// A handled signal removes the temporary file and ends the process by the
// signal; one that comes inside a hold is acted on when the hold ends.
TEST(TempFiles, AHandledSignalRemovesTheFileOrWaitsForTheHold) {
  for (const Kind kind : {Kind::named, Kind::unnamed}) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      SCOPED_TRACE(std::string(name_of(kind)) + " signal " + std::to_string(sig));
      TempDir dir;
      auto [wstatus, said] = child_with_temp_file(dir, kind, [sig](TempFile&, int out) {
        ::raise(sig);
        (void)!::write(out, "survived", 8);
      });
      ASSERT_TRUE(WIFSIGNALED(wstatus)) << wstatus;
      EXPECT_EQ(WTERMSIG(wstatus), sig);
      EXPECT_EQ(said, "");
      EXPECT_EQ(listing(dir.path()), std::set<std::string>{});

      std::tie(wstatus, said) = child_with_temp_file(dir, kind, [sig](TempFile&, int out) {
        {
          SignalHold hold;
          ::raise(sig);
          (void)!::write(out, "held", 4);
        }
        (void)!::write(out, " survived", 9);
      });
      ASSERT_TRUE(WIFSIGNALED(wstatus)) << wstatus;
      EXPECT_EQ(WTERMSIG(wstatus), sig);
      EXPECT_EQ(said, "held");
      EXPECT_EQ(listing(dir.path()), std::set<std::string>{});
    }
  }
}

}  // namespace
}  // namespace sfx::testing
