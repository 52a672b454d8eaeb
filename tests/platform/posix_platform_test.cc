// Tests of the POSIX host: errno mapping, name translation, the safety rules
// of create, outputs written unnamed until commit, replaced files queued
// until settle, reads, writes and
// positioning on real files in a temporary directory, time stamps, the
// process data (command tail, environment block, memory) and the console and
// keyboard on pipes and pseudo-terminals.
#include "platform/posix/posix_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <iconv.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "util/cp437.h"

namespace sfx {
namespace {

// Runs each test inside a fresh temporary directory, removed afterwards.
class PosixPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
    std::string tmpl = ::testing::TempDir() + "posix_platform_XXXXXX";
    dir_.assign(tmpl.begin(), tmpl.end());
    dir_.push_back('\0');
    ASSERT_NE(mkdtemp(dir_.data()), nullptr);
    ASSERT_EQ(chdir(dir_.data()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(old_cwd_), 0);
    nftw(
        dir_.data(),
        [](const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
  }

  static void write_file(const char* name, const std::string& data) {
    FILE* f = fopen(name, "wb");
    ASSERT_NE(f, nullptr);
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
  }
  static std::optional<std::string> read_file(const char* name) {
    FILE* f = fopen(name, "rb");
    if (f == nullptr) return std::nullopt;
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
  }

  // The names in the current directory, "." and ".." left out.
  static std::vector<std::string> entries() {
    std::vector<std::string> names;
    DIR* d = opendir(".");
    EXPECT_NE(d, nullptr);
    if (d == nullptr) return names;
    while (dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
        names.emplace_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }

  char old_cwd_[4096];
  std::vector<char> dir_;
};

// Writes data as the output for name and commits it.
DosResult put_output(PosixPlatform& p, const char* name, const std::string& data) {
  DosResult r = p.create(name, 0);
  if (!r.ok()) return r;
  auto h = static_cast<Handle>(r.value);
  EXPECT_EQ(
      p.write(h, reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint16_t>(data.size()))
          .value,
      data.size());
  return p.commit(h);
}

// Commits h, then puts every output left for later in place.
void commit_and_settle(PosixPlatform& p, Handle h) {
  EXPECT_TRUE(p.commit(h).ok());
  const char* name = nullptr;
  const DosResult r = p.settle(true, &name);
  EXPECT_TRUE(r.ok()) << r.error << " " << (name != nullptr ? name : "");
}

// Puts fd in place of a standard descriptor until destroyed.
class Redirect {
 public:
  Redirect(int target, int fd) : target_(target), saved_(dup(target)) {
    fflush(stdout);
    dup2(fd, target);
  }
  ~Redirect() {
    dup2(saved_, target_);
    ::close(saved_);
  }
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;

 private:
  int target_;
  int saved_;
};

// Sets an environment variable until destroyed (TZ is re-read both times).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    if (old != nullptr) old_ = old;
    setenv(name, value, 1);
    tzset();
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
    tzset();
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string drain(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

PosixPlatform make_platform() {
  static char arg0[] = "sfx";
  static char* argv[] = {arg0, nullptr};
  return PosixPlatform(1, argv);
}

TEST(PosixErrno, MapsOntoDosCodes) {
  const struct {
    int err;
    uint16_t code;
  } cases[] = {
      {ENOENT, 2},   {ENOTDIR, 3},  {ENAMETOOLONG, 3}, {ELOOP, 3},  {EMFILE, 4},  {ENFILE, 4},
      {EACCES, 5},   {EPERM, 5},    {EROFS, 5},        {EISDIR, 5}, {ETXTBSY, 5}, {EBADF, 6},
      {ENOSPC, 101}, {EDQUOT, 101}, {EFBIG, 101},      {EIO, 31},   {EINVAL, 31}, {EEXIST, 31},
  };
  for (const auto& c : cases) EXPECT_EQ(dos_error_from_errno(c.err), c.code) << strerror(c.err);
}

TEST(PosixHostPath, TurnsBackslashesIntoSlashesOnly) {
  const struct {
    const char* dos;
    const char* host;
  } cases[] = {
      {"README.TXT", "README.TXT"},
      {"OUT\\README.TXT", "OUT/README.TXT"},
      {"\\", "/"},
      {"C:FILE", "C:FILE"},
      {"a\\\\b", "a//b"},
      {"", ""},
  };
  for (const auto& c : cases) {
    char out[32];
    ASSERT_TRUE(host_path(c.dos, out, sizeof out)) << c.dos;
    EXPECT_STREQ(out, c.host);
  }
  char out[4];
  EXPECT_TRUE(host_path("ABC", out, 4));
  EXPECT_FALSE(host_path("ABCD", out, 4));
  EXPECT_FALSE(host_path("", out, 0));
}

TEST_F(PosixPlatformTest, NameTooLongForTheHostFailsWithPathNotFound) {
  PosixPlatform p = make_platform();
  std::string name(5000, 'A');
  EXPECT_EQ(p.open_read(name.c_str()).error, 3);
  EXPECT_EQ(p.create(name.c_str(), 0).error, 3);
  EXPECT_FALSE(p.file_exists(name.c_str(), 0));
}

TEST_F(PosixPlatformTest, CommitReplacesSymlinkWithoutTouchingItsTarget) {
  write_file("target", "keep");
  ASSERT_EQ(symlink("target", "link"), 0);
  ASSERT_EQ(symlink("nowhere", "dangling"), 0);
  PosixPlatform p = make_platform();
  for (const char* name : {"link", "dangling"}) {
    DosResult r = p.create(name, 0);
    ASSERT_TRUE(r.ok()) << name << " error " << r.error;
    auto h = static_cast<Handle>(r.value);
    EXPECT_EQ(p.write(h, reinterpret_cast<const uint8_t*>("new"), 3).value, 3u);
    char target[16] = {};
    EXPECT_GT(readlink(name, target, sizeof target - 1), 0) << name << " replaced before commit";
    ASSERT_TRUE(p.commit(h).ok());
    EXPECT_GT(readlink(name, target, sizeof target - 1), 0) << name << " replaced before settle";
    const char* failed = nullptr;
    EXPECT_TRUE(p.settle(true, &failed).ok());
    struct stat st;
    ASSERT_EQ(lstat(name, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
    EXPECT_EQ(read_file(name), "new");
  }
  EXPECT_EQ(read_file("target"), "keep");
  EXPECT_FALSE(read_file("nowhere").has_value());
}

TEST_F(PosixPlatformTest, CreateRefusesWhatIsNoWritableRegularFile) {
  ASSERT_EQ(mkfifo("fifo", 0666), 0);
  ASSERT_EQ(mkdir("dir", 0777), 0);
  write_file("ro", "old");
  ASSERT_EQ(chmod("ro", 0444), 0);
  PosixPlatform p = make_platform();
  // A FIFO would block an open for writing; a device is never written into.
  for (const char* name : {"fifo", "dir", "ro", "/dev/null"})
    EXPECT_EQ(p.create(name, 0).error, dos_error::access_denied) << name;
  EXPECT_EQ(read_file("ro"), "old");
  // A name in a missing directory: one of the low codes the frame shows as "Could not open ".
  DosResult missing = p.create("nodir\\file", 0);
  EXPECT_GE(missing.error, 1);
  EXPECT_LE(missing.error, 5);
}

TEST_F(PosixPlatformTest, OutputReplacesAFileOnlyAtCommitAndKeepsItsMode) {
  write_file("old", "previous contents");
  ASSERT_EQ(chmod("old", 0640), 0);
  ASSERT_EQ(link("old", "other"), 0);
  ASSERT_EQ(mkdir("OUT", 0777), 0);
  PosixPlatform p = make_platform();
  DosResult r = p.create("old", 0);
  ASSERT_TRUE(r.ok());
  auto h = static_cast<Handle>(r.value);
  EXPECT_EQ(p.write(h, reinterpret_cast<const uint8_t*>("new"), 3).value, 3u);
  // Meanwhile the data goes to a file with no name in the directory; after
  // the commit it waits, unnamed, for the settle that puts it in place.
  EXPECT_EQ(read_file("old"), "previous contents");
  EXPECT_EQ(entries(), (std::vector<std::string>{"OUT", "old", "other"}));
  ASSERT_TRUE(p.commit(h).ok());
  EXPECT_EQ(read_file("old"), "previous contents");
  EXPECT_EQ(entries(), (std::vector<std::string>{"OUT", "old", "other"}));
  const char* failed = nullptr;
  ASSERT_TRUE(p.settle(false, &failed).ok());  // one output is no full batch
  EXPECT_EQ(read_file("old"), "previous contents");
  ASSERT_TRUE(p.settle(true, &failed).ok());
  EXPECT_EQ(entries(), (std::vector<std::string>{"OUT", "old", "other"}));
  EXPECT_EQ(read_file("old"), "new");
  EXPECT_EQ(read_file("other"), "previous contents");  // a hard link keeps the old file
  struct stat st;
  ASSERT_EQ(stat("old", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_nlink, 1u);

  // A new file gets 0666 less the umask, through a backslash path, and its
  // name at the commit itself.
  mode_t mask = umask(022);
  r = put_output(p, "OUT\\NEW.TXT", "x");
  umask(mask);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(stat("OUT/NEW.TXT", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(read_file("OUT/NEW.TXT"), "x");

  // A name that appears between create and commit is replaced, not
  // refused, and at the commit itself.
  h = static_cast<Handle>(p.create("late", 0).value);
  p.write(h, reinterpret_cast<const uint8_t*>("mine"), 4);
  write_file("late", "theirs");
  ASSERT_TRUE(p.commit(h).ok());
  EXPECT_EQ(read_file("late"), "mine");
  EXPECT_EQ(entries(), (std::vector<std::string>{"OUT", "late", "old", "other"}));
}

// Replaced files wait in the queue: a batch is due at 256 of them, and a
// settle puts it in place in the order of the commits. A rename that fails
// names its member, except for the output just committed; the others of the
// batch are put in place all the same, and no temporary name is left.
TEST_F(PosixPlatformTest, QueuedReplacementsTakeTheirPlacesInBatches) {
  PosixPlatform p = make_platform();
  const char* failed = nullptr;
  std::vector<std::string> names;
  for (int i = 0; i < 256; ++i) {
    char name[8];
    snprintf(name, sizeof name, "F%d", i);
    names.emplace_back(name);
    write_file(names.back().c_str(), "old");
  }
  for (int i = 0; i < 256; ++i) {
    auto h = static_cast<Handle>(p.create(names[i].c_str(), 0).value);
    p.write(h, reinterpret_cast<const uint8_t*>("new"), 3);
    if (i == 100 || i == 255) {
      // The path turns into a directory that is not empty: its rename fails.
      ASSERT_EQ(unlink(names[i].c_str()), 0);
      ASSERT_EQ(mkdir(names[i].c_str(), 0777), 0);
      write_file(std::string(names[i]).append("/inside").c_str(), "x");
    }
    ASSERT_TRUE(p.commit(h).ok());
    if (i < 255) {
      ASSERT_TRUE(p.settle(false, &failed).ok()) << i;
      if (i != 100) EXPECT_EQ(read_file(names[i].c_str()), "old") << i;
    }
  }
  // The 256th commit makes the batch due.
  DosResult r = p.settle(false, &failed);
  EXPECT_EQ(r.error, dos_error::access_denied);
  EXPECT_STREQ(failed, "F100");
  r = p.settle(false, &failed);
  EXPECT_EQ(r.error, dos_error::access_denied);
  EXPECT_EQ(failed, nullptr);  // the output just committed: no name
  EXPECT_TRUE(p.settle(false, &failed).ok());
  EXPECT_TRUE(p.settle(true, &failed).ok());
  for (int i = 0; i < 256; ++i) {
    if (i == 100 || i == 255)
      EXPECT_EQ(read_file(std::string(names[i]).append("/inside").c_str()), "x");
    else
      EXPECT_EQ(read_file(names[i].c_str()), "new") << i;
  }
  EXPECT_EQ(entries().size(), 256u);  // no temporary name beside them

  // With `all` every failure is named, the last one's too; an output left
  // in the queue when the host goes still takes its place.
  write_file("a", "old");
  write_file("b", "old");
  for (const char* name : {"a", "b"}) {
    auto h = static_cast<Handle>(p.create(name, 0).value);
    p.write(h, reinterpret_cast<const uint8_t*>("new"), 3);
    ASSERT_TRUE(p.commit(h).ok());
  }
  ASSERT_EQ(unlink("b"), 0);
  ASSERT_EQ(mkdir("b", 0777), 0);
  write_file("b/inside", "x");
  r = p.settle(true, &failed);
  EXPECT_EQ(r.error, dos_error::access_denied);
  EXPECT_STREQ(failed, "b");
  EXPECT_EQ(read_file("a"), "new");
  {
    PosixPlatform q = make_platform();
    write_file("c", "old");
    auto h = static_cast<Handle>(q.create("c", 0).value);
    q.write(h, reinterpret_cast<const uint8_t*>("new"), 3);
    ASSERT_TRUE(q.commit(h).ok());
    EXPECT_EQ(read_file("c"), "old");
  }
  EXPECT_EQ(read_file("c"), "new");
}

TEST_F(PosixPlatformTest, DiscardAndAFailedCommitLeaveTheOutputPathAlone) {
  write_file("old", "previous");
  const struct timespec stamp[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, "old", stamp, 0), 0);
  PosixPlatform p = make_platform();
  auto h = static_cast<Handle>(p.create("old", 0).value);
  p.write(h, reinterpret_cast<const uint8_t*>("new"), 3);
  p.set_file_time(h, 0x5A21, 0x6000);
  p.discard(h);
  struct stat st;
  ASSERT_EQ(stat("old", &st), 0);
  EXPECT_EQ(st.st_mtime, 1000000000);
  EXPECT_EQ(read_file("old"), "previous");
  EXPECT_EQ(entries(), (std::vector<std::string>{"old"}));

  // The path turns into a non-empty directory before commit: the rename
  // fails, its error comes back, and the temporary file goes.
  h = static_cast<Handle>(p.create("later", 0).value);
  ASSERT_EQ(mkdir("later", 0777), 0);
  write_file("later/inside", "x");
  p.write(h, reinterpret_cast<const uint8_t*>("new"), 3);
  DosResult r = p.commit(h);
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.error, dos_error::disk_full);
  EXPECT_EQ(entries(), (std::vector<std::string>{"later", "old"}));
  EXPECT_EQ(read_file("later/inside"), "x");

  // An output closed without commit, or left open when the host goes, is discarded.
  h = static_cast<Handle>(p.create("a", 0).value);
  p.close(h);
  {
    PosixPlatform q = make_platform();
    ASSERT_TRUE(q.create("b", 0).ok());
  }
  EXPECT_EQ(entries(), (std::vector<std::string>{"later", "old"}));
}

TEST(PosixOutputPath, ConvertsOnlyTheMemberNameAndOnlyForUtf8) {
  const struct {
    const char* dos;
    unsigned name_at;
    bool utf8;
    const char* host;
  } cases[] = {
      {"\x9A"
       "BER.TXT",
       0, true,
       "\xC3\x9C"
       "BER.TXT"},  // Ü
      {"\x9A"
       "BER.TXT",
       0, false,
       "\x9A"
       "BER.TXT"},
      {"d\xC3\xA9\\\x81\xB0", 4, true, "d\xC3\xA9/\xC3\xBC\xE2\x96\x91"},  // the prefix stays
      {"OUT\\A.TXT", 4, true, "OUT/A.TXT"},
  };
  for (const auto& c : cases) {
    char out[64];
    ASSERT_TRUE(output_host_path(c.dos, c.name_at, c.utf8, out, sizeof out)) << c.dos;
    EXPECT_STREQ(out, c.host) << c.dos;
  }
  // The converted name must fit too.
  char out[4];
  EXPECT_TRUE(output_host_path("\x9A", 0, true, out, 3));
  EXPECT_FALSE(output_host_path("A\x9A", 0, true, out, 3));
}

TEST_F(PosixPlatformTest, MemberNamesFollowTheLocaleInEveryCheck) {
  const struct {
    const char* locale;
    const char* host_name;
  } cases[] = {{"C.UTF-8",
                "\xC3\x9C"
                "BER.TXT"},
               {"C",
                "\x9A"
                "BER.TXT"}};
  const char member[] =
      "\x9A"
      "BER.TXT";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    ScopedEnv lc("LC_ALL", c.locale);
    PosixPlatform p = make_platform();
    EXPECT_FALSE(p.file_exists(member, 0));
    ASSERT_TRUE(put_output(p, member, "data").ok());
    EXPECT_EQ(entries(), (std::vector<std::string>{c.host_name}));
    EXPECT_TRUE(p.file_exists(member, 0));
    auto h = static_cast<Handle>(p.open_read(c.host_name).value);
    EXPECT_TRUE(p.same_file(member, 0, h));
    p.close(h);
    ASSERT_EQ(chmod(c.host_name, 0444), 0);
    EXPECT_EQ(p.create(member, 0).error, dos_error::access_denied);
    ASSERT_EQ(unlink(c.host_name), 0);
  }
}

TEST_F(PosixPlatformTest, ReadsFullCountsUntilTheEndAndHandlesAreIndependent) {
  std::string data;
  for (int i = 0; i < 100000; ++i) data.push_back(static_cast<char>(i * 7));
  write_file("data", data);
  PosixPlatform p = make_platform();
  DosResult a = p.open_read("data"), b = p.open_read("data");
  ASSERT_TRUE(a.ok() && b.ok());
  auto ha = static_cast<Handle>(a.value), hb = static_cast<Handle>(b.value);
  std::vector<uint8_t> buf(65535);
  EXPECT_EQ(p.read(ha, buf.data(), 65535).value, 65535u);
  EXPECT_EQ(p.seek_set(hb, 99990).value, 99990u);
  DosResult tail = p.read(hb, buf.data(), 100);
  ASSERT_TRUE(tail.ok());
  EXPECT_EQ(tail.value, 10u);
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + 10), data.substr(99990));
  EXPECT_EQ(p.read(hb, buf.data(), 100).value, 0u);
  EXPECT_EQ(p.seek_forward(ha, 0).value, 65535u);  // untouched by the other handle
  EXPECT_EQ(p.seek_forward(ha, 5).value, 65540u);
  EXPECT_EQ(p.read(ha, buf.data(), 1).value, 1u);
  EXPECT_EQ(buf[0], static_cast<uint8_t>(data[65540]));
  p.close(ha);
  p.close(hb);
  EXPECT_EQ(p.read(ha, buf.data(), 1).error, dos_error::invalid_handle);
  EXPECT_EQ(p.open_read("absent").error, dos_error::file_not_found);
}

TEST_F(PosixPlatformTest, SeekForwardSaturatesAtTheTopOf32Bits) {
  write_file("small", "abc");
  PosixPlatform p = make_platform();
  auto h = static_cast<Handle>(p.open_read("small").value);
  EXPECT_EQ(p.seek_set(h, 0xFFFFFFF0u).value, 0xFFFFFFF0u);
  EXPECT_EQ(p.seek_forward(h, 0x100).value, 0xFFFFFFFFu);
  EXPECT_EQ(p.seek_forward(h, 0xFFFFFFFFu).value, 0xFFFFFFFFu);
  EXPECT_EQ(p.seek_forward(h, 0).value, 0xFFFFFFFFu);
  uint8_t byte;
  DosResult r = p.read(h, &byte, 1);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.value, 0u);
  p.close(h);
}

TEST_F(PosixPlatformTest, WriteReportsAFullDiskAndAShortCount) {
  PosixPlatform p = make_platform();
  std::vector<uint8_t> buf(3000, 'x');
  // No byte stored: the mapped code.
  int full = ::open("/dev/full", O_WRONLY);
  if (full >= 0) {
    DosResult r = p.write(static_cast<Handle>(full), buf.data(), 100);
    EXPECT_EQ(r.error, dos_error::disk_full);
    ::close(full);
  }
  // Some bytes stored before the file size limit strikes: their count.
  DosResult c = p.create("limited", 0);
  ASSERT_TRUE(c.ok());
  auto h = static_cast<Handle>(c.value);
  rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit lim = old;
  lim.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
  DosResult w = p.write(h, buf.data(), 3000);
  DosResult again = p.write(h, buf.data(), 10);
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_TRUE(w.ok());
  EXPECT_EQ(w.value, 1000u);
  EXPECT_EQ(again.error, dos_error::disk_full);
  ASSERT_TRUE(p.commit(h).ok());
  EXPECT_EQ(read_file("limited")->size(), 1000u);
}

TEST_F(PosixPlatformTest, TimeStampRoundTripsAndInvalidWordsLeaveItAlone) {
  // A zone with daylight saving time, so both offsets are exercised.
  ScopedEnv tz("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
  auto words = [](int y, int mo, int d, int h, int mi, int s) {
    return std::pair<uint16_t, uint16_t>(static_cast<uint16_t>(((y - 1980) << 9) | (mo << 5) | d),
                                         static_cast<uint16_t>((h << 11) | (mi << 5) | (s / 2)));
  };
  auto stamped = [](const char* name) {
    struct stat st;
    EXPECT_EQ(stat(name, &st), 0);
    struct tm tm;
    localtime_r(&st.st_mtime, &tm);
    return std::pair<uint16_t, uint16_t>(
        static_cast<uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday),
        static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2)));
  };
  PosixPlatform p = make_platform();
  const std::pair<uint16_t, uint16_t> valid[] = {
      words(1980, 1, 1, 0, 0, 0),     words(2024, 7, 15, 13, 45, 58),
      words(2024, 2, 29, 12, 0, 2),   words(2023, 10, 29, 2, 30, 0),  // happens twice that night
      words(2000, 2, 29, 23, 59, 58), words(2107, 12, 31, 23, 59, 58),
  };
  for (auto [date, time] : valid) {
    auto h = static_cast<Handle>(p.create("stamped", 0).value);
    p.set_file_time(h, date, time);
    commit_and_settle(p, h);
    EXPECT_EQ(stamped("stamped"), std::make_pair(date, time)) << std::hex << date << " " << time;
  }
  const auto base = words(2001, 6, 1, 10, 0, 0);
  const std::pair<uint16_t, uint16_t> invalid[] = {
      {static_cast<uint16_t>(base.first & ~0x1E0), base.second},  // month 0
      {static_cast<uint16_t>((base.first & ~0x1E0) | (13 << 5)), base.second},
      {static_cast<uint16_t>(base.first & ~0x1F), base.second},  // day 0
      words(2001, 6, 31, 10, 0, 0),
      words(2023, 2, 29, 10, 0, 0),
      words(2100, 2, 29, 10, 0, 0),
      words(2001, 6, 1, 24, 0, 0),
      words(2001, 6, 1, 10, 60, 0),
      {base.first, static_cast<uint16_t>(base.second | 30)},  // 60 seconds
  };
  for (auto [date, time] : invalid) {
    auto h = static_cast<Handle>(p.create("kept", 0).value);
    p.set_file_time(h, base.first, base.second);
    p.set_file_time(h, date, time);
    commit_and_settle(p, h);
    EXPECT_EQ(stamped("kept"), base) << std::hex << date << " " << time;
  }
}

TEST_F(PosixPlatformTest, ExistenceTestFollowsTheHost) {
  write_file("file", "");
  write_file(".hidden", "");
  ASSERT_EQ(mkdir("dir", 0777), 0);
  ASSERT_EQ(symlink("nowhere", "dangling"), 0);
  PosixPlatform p = make_platform();
  const struct {
    const char* name;
    bool found;
  } cases[] = {{"file", true}, {".hidden", true}, {"dangling", true},     {"FILE", false},
               {"dir", false}, {"absent", false}, {"dir\\..\\file", true}};
  for (const auto& c : cases) EXPECT_EQ(p.file_exists(c.name, 0), c.found) << c.name;
}

TEST_F(PosixPlatformTest, SameFileComparesTheEntryNotALinkTarget) {
  write_file("prog", "x");
  write_file("other", "x");
  ASSERT_EQ(link("prog", "hard"), 0);
  ASSERT_EQ(symlink("prog", "soft"), 0);
  PosixPlatform p = make_platform();
  auto h = static_cast<Handle>(p.open_read("prog").value);
  EXPECT_TRUE(p.same_file("prog", 0, h));
  EXPECT_TRUE(p.same_file("hard", 0, h));
  EXPECT_FALSE(p.same_file("soft", 0, h));  // commit would replace the link, not the file
  EXPECT_FALSE(p.same_file("other", 0, h));
  EXPECT_FALSE(p.same_file("absent", 0, h));
  p.close(h);
}

// Only /W, /w and /? are switches: every other argument that begins with a
// slash is a path, whatever exists there. An argument holding a byte of 0x20
// or below is joined as it is, and the host says so.
TEST(PosixProcess, CommandTailJoinsArgumentsWithBlanksAndEndsWithCR) {
  const struct {
    std::vector<std::string> args;
    std::string tail;
    bool split = false;
  } cases[] = {
      {{}, "\r"},
      {{"sfx"}, "\r"},
      {{"sfx", "/W"}, "/W\r"},
      {{"sfx", "/W", "out dir", "a\tb"}, "/W out dir a\tb\r", true},
      {{"sfx", "target dir"}, "target dir\r", true},
      {{"sfx", "a\nb"}, "a\nb\r", true},
      {{"sfx", "", "x"}, " x\r"},
      {{"sfx", std::string(300, 'D')}, std::string(300, 'D') + "\r"},
      {{"sfx", "/W", "/tmp/out"}, "/W \\tmp\\out\r"},
      {{"sfx", "/tmp"}, "\\tmp\r"},
      {{"sfx", "/nonexistent-dir"}, "\\nonexistent-dir\r"},
      {{"sfx", "/Wdata"}, "\\Wdata\r"},  // a path, not the switch
      {{"sfx", "/wdata/"}, "\\wdata\\\r"},
      {{"sfx", "/X"}, "\\X\r"},
      {{"sfx", "/?x"}, "\\?x\r"},
      {{"sfx", "/"}, "\\\r"},
      {{"sfx", "/w"}, "/w\r"},
      {{"sfx", "/?"}, "/?\r"},
      {{"sfx", "out/sub"}, "out/sub\r"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> copy = c.args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    PosixPlatform p(static_cast<int>(c.args.size()), argv.data());
    const uint8_t* t = p.command_tail();
    std::string got;
    while (*t != 0x0D) got.push_back(static_cast<char>(*t++));
    got.push_back('\r');
    EXPECT_EQ(got, c.tail);
    EXPECT_EQ(p.tail_splits_an_argument(), c.split) << c.tail;
  }
}

TEST(PosixProcess, EnvironmentBlockLeadsToTheRunningProgram) {
  PosixPlatform p = make_platform();
  const uint8_t* env = p.environment_block();
  // Scan as the frame does: a NUL directly followed by a second NUL, then the count word.
  const uint8_t* q = env;
  while (!(q[0] == 0 && q[1] == 0)) ++q;
  const char* path = reinterpret_cast<const char*>(q + 4);
  EXPECT_EQ(q, env);
  EXPECT_EQ(q[2], 1);
  EXPECT_EQ(q[3], 0);
  struct stat a, b;
  ASSERT_EQ(stat(path, &a), 0) << path;
  ASSERT_EQ(stat("/proc/self/exe", &b), 0);
  EXPECT_EQ(a.st_ino, b.st_ino);
  EXPECT_EQ(a.st_dev, b.st_dev);
  EXPECT_EQ(strchr(path, '\\'), nullptr);
  EXPECT_EQ(p.major_version(), 5);
}

TEST(PosixProcess, MemoryGivesAlignedBlocksFromAFixedFigure) {
  PosixPlatform p = make_platform();
  ASSERT_EQ(p.largest_free_block(), 0x4000);
  uint8_t* work = p.allocate(2514);
  ASSERT_NE(work, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(work) % 16, 0u);
  memset(work, 0xAA, 2514 * 16);
  EXPECT_EQ(p.largest_free_block(), 0x4000 - 2514);
  EXPECT_EQ(p.allocate(0x4000), nullptr);
  EXPECT_EQ(p.largest_free_block(), 0x4000 - 2514);
  uint8_t* buf = p.allocate(4064);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(buf) % 16, 0u);
  memset(buf, 0x55, 4064 * 16);
  p.resize_own_block(0x400);
}

TEST(PosixCp437, MatchesTheSystemConverter) {
  iconv_t cd = iconv_open("UTF-8", "IBM437");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no IBM437 converter";
  for (int b = 0x80; b <= 0xFF; ++b) {
    char in = static_cast<char>(b);
    char out[8];
    char* ip = &in;
    char* op = out;
    size_t il = 1, ol = sizeof out;
    ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1));
    uint8_t mine[3];
    unsigned n = cp437_to_utf8(static_cast<uint8_t>(b), mine);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(mine), n), std::string(out, op)) << std::hex << b;
  }
  iconv_close(cd);
}

TEST(PosixConsole, PassesBytesExactlyWhenNotATerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  std::string first, all;
  {
    Redirect r(STDOUT_FILENO, fds[1]);
    PosixPlatform p = make_platform();
    for (int i = 0; i < 5000; ++i) p.console_out(static_cast<uint8_t>(i));
    first = drain(fds[0]);  // only what was written out when the buffer filled
    p.flush_console();
    first += "|";
    p.console_out(0xDB);  // written out by the destructor
  }
  ::close(fds[1]);
  all = drain(fds[0]);
  ::close(fds[0]);
  ASSERT_GE(first.size(), 1u);
  EXPECT_GE(first.size() - 1, 4090u);
  EXPECT_LT(first.size() - 1, 5000u);
  std::string expected;
  for (int i = 0; i < 5000; ++i) expected.push_back(static_cast<char>(i));
  EXPECT_EQ(first.substr(0, first.size() - 1) + all, expected + "\xDB");
}

// A pseudo-terminal pair: the test holds the master side.
struct Pty {
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    termios t;
    tcgetattr(slave, &t);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // bytes as written
    tcsetattr(slave, TCSANOW, &t);
  }
  ~Pty() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  std::string read_master() {
    fcntl(master, F_SETFL, O_NONBLOCK);
    usleep(20000);
    return drain(master);
  }
  int master = -1;
  int slave = -1;
};

TEST(PosixConsole, ShowsCodePage437AsUtf8OnAUtf8Terminal) {
  const struct {
    const char* locale;
    std::string shown;
  } cases[] = {
      {"C.UTF-8", "A\xE2\x96\x91\xE2\x96\x88\xC3\x87\b"},  // A ░ █ Ç and a backspace
      {"C", "A\xB0\xDB\x80\b"},
  };
  for (const auto& c : cases) {
    Pty pty;
    if (pty.slave < 0) GTEST_SKIP() << "no pseudo-terminal";
    ScopedEnv lc("LC_ALL", c.locale);
    {
      Redirect r(STDOUT_FILENO, pty.slave);
      PosixPlatform p = make_platform();
      for (uint8_t b : {0x41, 0xB0, 0xDB, 0x80, 0x08}) p.console_out(b);
      p.flush_console();
    }
    EXPECT_EQ(pty.read_master(), c.shown) << c.locale;
  }
}

// Archive text: bytes that could drive a terminal are shown as characters
// or '?', never sent; into a pipe every byte passes.
TEST(PosixConsole, ArchiveTextCannotDriveATerminal) {
  const uint8_t bytes[] = {0x1B, 0x07, 0x09, 0x0A, 0x0D, 0x7F, 0x9B, 0x9A, 0x41, 0x01, 0x1F, 0xB0};
  const struct {
    const char* view;
    const char* locale;  // nullptr: a pipe
    std::string shown;
  } cases[] = {
      {"UTF-8 terminal", "C.UTF-8",
       "\xE2\x86\x90"    // 1B ←
       "\xE2\x80\xA2"    // 07 •
       "\t\n\r"          // 09 0A 0D pass
       "\xE2\x8C\x82"    // 7F ⌂
       "\xC2\xA2"        // 9B ¢
       "\xC3\x9C"        // 9A Ü
       "A"               // 41
       "\xE2\x98\xBA"    // 01 ☺
       "\xE2\x96\xBC"    // 1F ▼
       "\xE2\x96\x91"},  // B0 ░
      {"other terminal", "C", "??\t\n\r???A??\xB0"},
      {"pipe", nullptr, std::string(reinterpret_cast<const char*>(bytes), sizeof bytes)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.view);
    std::string shown;
    if (c.locale != nullptr) {
      Pty pty;
      if (pty.slave < 0) GTEST_SKIP() << "no pseudo-terminal";
      ScopedEnv lc("LC_ALL", c.locale);
      {
        Redirect r(STDOUT_FILENO, pty.slave);
        PosixPlatform p = make_platform();
        for (uint8_t b : bytes) p.console_text(b);
        p.flush_console();
      }
      shown = pty.read_master();
    } else {
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      ScopedEnv lc("LC_ALL", "C.UTF-8");
      {
        Redirect r(STDOUT_FILENO, fds[1]);
        PosixPlatform p = make_platform();
        for (uint8_t b : bytes) p.console_text(b);
      }
      ::close(fds[1]);
      shown = drain(fds[0]);
      ::close(fds[0]);
    }
    EXPECT_EQ(shown, c.shown);
  }
}

TEST(PosixKeys, PipedInputGivesEachByteAsAKeyEchoedThenEnds) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(::write(in[1], "x7y", 3), 3);
  ::close(in[1]);
  std::vector<int> keys;
  {
    Redirect ri(STDIN_FILENO, in[0]);
    Redirect ro(STDOUT_FILENO, out[1]);
    PosixPlatform p = make_platform();
    p.console_out('?');
    for (int i = 0; i < 5; ++i) keys.push_back(p.key_in_echo());
  }
  ::close(in[0]);
  ::close(out[1]);
  EXPECT_EQ(keys, (std::vector<int>{'x', '7', 'y', -1, -1}));
  EXPECT_EQ(drain(out[0]), "?x7y");
  ::close(out[0]);
}

TEST(PosixKeys, TerminalKeyNeedsNoEnterAndTheModeIsRestored) {
  Pty pty;
  if (pty.slave < 0) GTEST_SKIP() << "no pseudo-terminal";
  termios before;
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ICANON);
  // Types the key once the terminal is in raw mode; a line end after 5 s
  // instead, so a cooked read cannot hang the test.
  bool saw_raw = false;
  std::thread typist([&] {
    for (int i = 0; i < 5000; ++i) {
      termios t;
      if (tcgetattr(pty.slave, &t) == 0 && !(t.c_lflag & (ICANON | ECHO))) {
        saw_raw = (t.c_lflag & ISIG) && t.c_cc[VMIN] == 1;
        break;
      }
      usleep(1000);
    }
    EXPECT_EQ(::write(pty.master, saw_raw ? "n" : "\n", 1), 1);
  });
  int key;
  {
    Redirect ri(STDIN_FILENO, pty.slave);
    Redirect ro(STDOUT_FILENO, pty.slave);
    PosixPlatform p = make_platform();
    key = p.key_in_echo();
  }
  typist.join();
  EXPECT_TRUE(saw_raw);
  EXPECT_EQ(key, 'n');
  termios after;
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  EXPECT_EQ(pty.read_master(), "n");  // the program's echo; the terminal's was off
}

}  // namespace
}  // namespace sfx
