// Tests of the POSIX host's read windows and gathered writes against what
// plain reads and writes give: every read, seek and skip on two handles of
// one file, a read error inside the read-ahead, errors of gathered bytes at
// a later write, set_file_time and commit, and whole runs of the stub over
// damaged archives with and without the scan's skips.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive_fixture.h"
#include "platform/posix/posix_platform.h"
#include "stub/stub.h"
#include "test_files.h"

namespace sfx::testing {
namespace {

char arg0[] = "sfx";
char* no_args[] = {arg0, nullptr};

// A host that fails every read whose range covers file offset bad_at, at
// once or (partial) as a disk does: the bytes in front of it first.
class FailingReads : public PosixPlatform {
 public:
  FailingReads(off_t bad_at, bool partial)
      : PosixPlatform(1, no_args), bad_at_(bad_at), partial_(partial) {}
  std::vector<size_t> read_sizes;  // count of every read of the file, in order

 protected:
  ssize_t read_at(int fd, uint8_t* buffer, size_t count, off_t pos) override {
    read_sizes.push_back(count);
    if (bad_at_ >= pos && bad_at_ < pos + static_cast<off_t>(count)) {
      if (partial_ && bad_at_ > pos)
        return PosixPlatform::read_at(fd, buffer, static_cast<size_t>(bad_at_ - pos), pos);
      errno = EIO;
      return -1;
    }
    return PosixPlatform::read_at(fd, buffer, count, pos);
  }

 private:
  off_t bad_at_;
  bool partial_;
};

Bytes pattern(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(size);
  for (uint8_t& x : b) x = static_cast<uint8_t>(rng() % 7 == 0 ? 0x1A : rng());
  return b;
}

// Two handles of one file, driven by the same random operations as a model
// of plain unbuffered reads: every count, position and byte must agree.
TEST(PosixReadWindow, ReadsSeeksAndSkipsMatchPlainReads) {
  TempDir dir;
  const Bytes file = pattern(3 * PosixPlatform::read_window + 1234, 5);
  write_bytes(dir / "data", file);
  PosixPlatform p(1, no_args);
  const std::string name = (dir / "data").string();
  const Handle h[2] = {static_cast<Handle>(p.open_read(name.c_str()).value),
                       static_cast<Handle>(p.open_read(name.c_str()).value)};
  uint64_t model[2] = {0, 0};
  const uint16_t sizes[] = {0, 1, 2, 29, 32, 33, 511, 4096, 32767, 32768, 65024, 65535};
  std::mt19937 rng(9);
  std::vector<uint8_t> buf(65535);
  for (int step = 0; step < 4000; ++step) {
    const int k = static_cast<int>(rng() % 2);
    const uint64_t size = file.size();
    SCOPED_TRACE("step " + std::to_string(step) + " handle " + std::to_string(k));
    switch (rng() % 6) {
      case 0:
      case 1: {
        const uint16_t count = sizes[rng() % std::size(sizes)];
        const DosResult r = p.read(h[k], buf.data(), count);
        const uint64_t expect = model[k] >= size ? 0 : std::min<uint64_t>(count, size - model[k]);
        ASSERT_TRUE(r.ok());
        ASSERT_EQ(r.value, expect);
        ASSERT_EQ(std::memcmp(buf.data(), file.data() + std::min(model[k], size), expect), 0);
        model[k] += expect;
        break;
      }
      case 2: {  // anywhere, past the end included
        const uint32_t to = static_cast<uint32_t>(rng() % (size + 100));
        ASSERT_EQ(p.seek_set(h[k], to).value, to);
        model[k] = to;
        break;
      }
      case 3: {  // a little way back or forward, often inside the window
        const int64_t delta = static_cast<int64_t>(rng() % 200) - 100;
        const uint32_t to =
            static_cast<uint32_t>(std::max<int64_t>(0, static_cast<int64_t>(model[k]) + delta));
        ASSERT_EQ(p.seek_set(h[k], to).value, to);
        model[k] = to;
        break;
      }
      case 4: {
        const uint32_t by = rng() % 3 == 0 ? 0 : static_cast<uint32_t>(rng() % 5000);
        ASSERT_EQ(p.seek_forward(h[k], by).value, model[k] + by);
        model[k] += by;
        break;
      }
      case 5: {
        // Never past a stop byte nor past the end; the bytes passed are no
        // stop bytes.
        const uint32_t passed = p.skip_held(h[k], 0x1A);
        if (passed > 0) {
          ASSERT_LE(model[k] + passed, size);
        }
        for (uint32_t i = 0; i < passed; ++i) ASSERT_NE(file[model[k] + i], 0x1A);
        model[k] += passed;
        ASSERT_EQ(p.seek_forward(h[k], 0).value, model[k]);
        break;
      }
    }
  }
  p.close(h[0]);
  p.close(h[1]);
}

TEST(PosixReadWindow, AReadErrorBeyondTheBytesAskedForIsNotReported) {
  TempDir dir;
  const Bytes file = pattern(200000, 6);
  write_bytes(dir / "data", file);
  const std::string name = (dir / "data").string();
  const off_t bad = 1000;
  for (bool partial : {false, true}) {
    SCOPED_TRACE(partial ? "the bytes in front first" : "the error at once");
    FailingReads p(bad, partial);
    const Handle h = static_cast<Handle>(p.open_read(name.c_str()).value);

    // Byte by byte up to the bad one: the window's fill meets the error, and
    // the bytes asked for still come.
    uint8_t byte = 0;
    for (off_t i = 0; i < bad; ++i) {
      const DosResult r = p.read(h, &byte, 1);
      ASSERT_TRUE(r.ok()) << i;
      ASSERT_EQ(r.value, 1u);
      ASSERT_EQ(byte, file[static_cast<size_t>(i)]) << i;
    }
    // A skip passes held bytes only, so it stops in front of the bad one.
    EXPECT_EQ(p.skip_held(h, 0x00), 0u);
    // The read that asks for it fails; so do reads that reach it from further back.
    EXPECT_EQ(p.read(h, &byte, 1).error, dos_error::general_failure);
    p.seek_set(h, bad - 10);
    std::vector<uint8_t> buf(65024);
    EXPECT_EQ(p.read(h, buf.data(), 20).error, dos_error::general_failure);
    p.seek_set(h, 0);
    EXPECT_EQ(p.read(h, buf.data(), 65024).error, dos_error::general_failure);
    // Behind it, reads work again, small and large.
    p.seek_set(h, bad + 1);
    ASSERT_EQ(p.read(h, buf.data(), 29).value, 29u);
    EXPECT_EQ(std::memcmp(buf.data(), file.data() + bad + 1, 29), 0);
    p.seek_set(h, bad + 1);
    ASSERT_EQ(p.read(h, buf.data(), 65024).value, 65024u);
    EXPECT_EQ(std::memcmp(buf.data(), file.data() + bad + 1, 65024), 0);
    p.close(h);
  }
}

TEST(PosixReadWindow, LargeReadsGoStraightIntoTheCallersBuffer) {
  TempDir dir;
  const Bytes file = pattern(300000, 7);
  write_bytes(dir / "data", file);
  const std::string name = (dir / "data").string();
  FailingReads p(-1, false);
  const Handle h = static_cast<Handle>(p.open_read(name.c_str()).value);
  std::vector<uint8_t> buf(65024);
  // A header, then chunks as the driver reads them: one system call each.
  ASSERT_EQ(p.read(h, buf.data(), 29).value, 29u);
  p.read_sizes.clear();
  p.seek_set(h, 29 + PosixPlatform::read_window);  // beyond the window
  for (int i = 0; i < 3; ++i) ASSERT_EQ(p.read(h, buf.data(), 65024).value, 65024u);
  EXPECT_EQ(p.read_sizes, (std::vector<size_t>{65024, 65024, 65024}));
  EXPECT_EQ(
      std::memcmp(buf.data(), file.data() + 29 + PosixPlatform::read_window + 2 * 65024, 65024), 0);
  p.close(h);
}

// An output's first bytes reach the file at each write; later ones at most
// one gather buffer behind; commit makes the file whole.
TEST(PosixWrites, FirstBytesGoOutAtOnceTheRestGatheredUntilCommit) {
  TempDir dir;
  const std::string name = (dir / "OUT.BIN").string();
  PosixPlatform p(1, no_args);
  const Handle h = static_cast<Handle>(p.create(name.c_str(), 0).value);
  const Bytes data = pattern(3 * PosixPlatform::gather_capacity + 12345, 8);
  const uint16_t sizes[] = {1, 100, 4095, 4096, 4097, 3000, 65024, 65535, 500, 8192};
  size_t total = 0;
  bool gathered = false;  // a write has been held back
  for (int i = 0; total < data.size(); ++i) {
    const uint16_t count =
        static_cast<uint16_t>(std::min<size_t>(sizes[i % std::size(sizes)], data.size() - total));
    const DosResult r = p.write(h, data.data() + total, count);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.value, count);
    total += count;
    struct stat st;
    ASSERT_EQ(fstat(h, &st), 0);
    const size_t on_disk = static_cast<size_t>(st.st_size);
    ASSERT_LE(on_disk, total);
    ASSERT_LT(total - on_disk, PosixPlatform::gather_capacity) << "after " << total << " bytes";
    if (total - count < PosixPlatform::gather_capacity && !gathered) {
      EXPECT_EQ(on_disk, total) << "among the first bytes";
    }
    gathered = gathered || on_disk < total;
  }
  EXPECT_TRUE(gathered);
  ASSERT_TRUE(p.commit(h).ok());
  EXPECT_EQ(read_bytes(name), data);
}

// A full disk met by gathered bytes fails the write that writes them, or, at
// the member's end, set_file_time's or commit's write: commit fails with the
// code, the temporary file goes, the old file stays. Without the fault the
// member's time survives the last write.
TEST(PosixWrites, GatheredBytesFailTheirWriteOrTheCommitAndComeBeforeTheTime) {
  // Writes of 65535 bytes: the first `direct` are written at once (the file
  // then holds gather_capacity bytes or more), and as many again fill the
  // gather buffer.
  const int direct = static_cast<int>((PosixPlatform::gather_capacity + 65534) / 65535);
  const size_t first = direct * size_t{65535};
  const struct {
    const char* what;
    rlim_t limit;       // file size limit while the output is written
    int pieces;         // writes of 65535 bytes, then one of 100
    bool stamp;         // set_file_time before commit
    int failing_write;  // the first write that fails (0: none)
  } cases[] = {
      {"error at commit", first + 50, direct, false, 0},
      {"error at set_file_time", first + 50, direct, true, 0},
      {"error at the write that fills the gather buffer", first + 1000, 3 * direct, false,
       2 * direct},
      {"no error", RLIM_INFINITY, 3 * direct, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string name = (dir / "OLD.TXT").string();
    write_text(name, "old contents");
    PosixPlatform p(1, no_args);
    const Handle h = static_cast<Handle>(p.create(name.c_str(), 0).value);
    const Bytes data = pattern(c.pieces * size_t{65535} + 100, 9);
    rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit lim = old;
    lim.rlim_cur = c.limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    int failed_at = 0;
    for (int i = 0; i <= c.pieces; ++i) {
      const uint16_t count = i < c.pieces ? 65535 : 100;
      const DosResult w = p.write(h, data.data() + size_t{65535} * i, count);
      if (failed_at == 0 && (!w.ok() || w.value < count)) failed_at = i + 1;
      if (failed_at != 0) {
        EXPECT_EQ(w.error, dos_error::disk_full) << "write " << i + 1;  // and every one after it
      }
    }
    if (c.stamp) p.set_file_time(h, 0x5A21, 0x6000);  // 2025-01-01 12:00:00
    const DosResult r = p.commit(h);
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(failed_at, c.failing_write);
    EXPECT_EQ(listing(dir.path()), std::set<std::string>{"OLD.TXT"});  // no temporary file left
    if (c.limit != RLIM_INFINITY) {
      EXPECT_EQ(r.error, dos_error::disk_full);
      EXPECT_EQ(read_bytes(name), bytes_of("old contents"));
    } else {
      ASSERT_TRUE(r.ok());
      EXPECT_EQ(read_bytes(name), data);
      struct stat st;
      ASSERT_EQ(stat(name.c_str(), &st), 0);
      EXPECT_EQ(st.st_mtime, local_time(2025, 1, 1, 12, 0, 0));
    }
  }
}

// file_exists, same_file and create share one look at the output path; the
// overwrite question between them makes create look again.
TEST(PosixWrites, CreateLooksAgainAfterTheOverwriteQuestion) {
  TempDir dir;
  const std::string name = (dir / "A.TXT").string();
  write_text(name, "old");
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  ASSERT_EQ(::write(keys[1], "y", 1), 1);
  ::close(keys[1]);
  const int saved = dup(STDIN_FILENO), saved_out = dup(STDOUT_FILENO);
  dup2(keys[0], STDIN_FILENO);
  ::close(keys[0]);
  const int null_out = ::open("/dev/null", O_WRONLY);
  dup2(null_out, STDOUT_FILENO);  // the echo
  ::close(null_out);
  DosResult r;
  {
    PosixPlatform p(1, no_args);
    EXPECT_TRUE(p.file_exists(name.c_str(), 0));
    ASSERT_EQ(chmod(name.c_str(), 0444), 0);  // made read-only while the user answers
    EXPECT_EQ(p.key_in_echo(), 'y');
    r = p.create(name.c_str(), 0);
  }
  dup2(saved, STDIN_FILENO);
  dup2(saved_out, STDOUT_FILENO);
  ::close(saved);
  ::close(saved_out);
  EXPECT_EQ(r.error, dos_error::access_denied);
  EXPECT_EQ(read_bytes(name), bytes_of("old"));
}

// The program file is 100 bytes of stub and then the archive.
class ProgramHost : public PosixPlatform {
 public:
  ProgramHost(int argc, char** argv, const std::string& program, bool skips)
      : PosixPlatform(argc, argv), skips_(skips) {
    // No strings, the count word 1, the path and its NUL.
    env_.assign(4 + program.size() + 1, 0);
    env_[2] = 1;
    std::memcpy(env_.data() + 4, program.data(), program.size());
  }
  const uint8_t* environment_block() override { return env_.data(); }
  uint32_t skip_held(Handle handle, uint8_t stop) override {
    return skips_ ? PosixPlatform::skip_held(handle, stop) : 0;
  }

 private:
  std::vector<uint8_t> env_;
  bool skips_;
};

struct RunOutcome {
  uint8_t status;
  Bytes console;
  std::set<std::string> files;
};

RunOutcome run_program(const Bytes& archive, bool skips) {
  TempDir dir;
  Bytes program(fake_stub_size, 0x4D);
  append(program, archive);
  const std::string path = (dir / "SFX.EXE").string();
  write_bytes(path, program);
  fs::create_directory(dir / "out");
  const std::string console = (dir / "console").string();
  const int fd = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int saved = dup(STDOUT_FILENO);
  dup2(fd, STDOUT_FILENO);
  ::close(fd);
  RunOutcome outcome;
  {
    std::string w = "/W", dest = (dir / "out").string() + "/";
    char* argv[] = {arg0, w.data(), dest.data(), nullptr};
    ProgramHost host(3, argv, path, skips);
    Stub stub(host);
    stub.config.archive_offset = fake_stub_size;
    std::strcpy(stub.config.fallback_name, "SFX.EXE");
    outcome.status = stub_entry(stub);
    host.flush_console();
    if (stub.record_stream != invalid_handle) host.close(stub.record_stream);
    if (stub.member_stream != invalid_handle) host.close(stub.member_stream);
  }
  dup2(saved, STDOUT_FILENO);
  ::close(saved);
  outcome.console = read_bytes(console);
  for (const std::string& name : listing(dir / "out"))
    outcome.files.insert(name + "=" + std::to_string(read_bytes(dir / "out" / name).size()));
  return outcome;
}

// Damage as the scan meets it in both readers, across window boundaries:
// the console, the status and the files are those of a host without skips,
// which reads every byte.
TEST(PosixReadWindow, ScansOverDamageAsByteReadsDo) {
  const Bytes zeros(150000, 0);
  const Bytes garbage = pattern(150000, 10);  // a 0x1A in every seventh byte or so
  Bytes fe_garbage = pattern(70000, 11);
  for (size_t i = 3; i < fe_garbage.size(); i += 97) fe_garbage[i] = 0xFE;
  const struct {
    const char* what;
    Bytes archive;
  } cases[] = {
      {"garbage between members",
       [&] {
         Bytes a = member_bytes(stored("A.TXT", "alpha"));
         append(a, garbage);
         append(a, archive_of({stored("B.TXT", "beta")}));
         return a;
       }()},
      {"zeros after the end marker",
       [&] {
         Bytes a = archive_of({stored("A.TXT", "alpha")}, {});
         append(a, zeros);
         return a;
       }()},
      {"garbage with record markers after the end marker",
       [&] {
         Bytes a = archive_of({stored("A.TXT", "alpha")}, fe_garbage);
         return a;
       }()},
      {"no end marker, zeros behind a member",
       [&] {
         Bytes a = member_bytes(stored("A.TXT", "alpha"));
         append(a, zeros);
         return a;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RunOutcome with = run_program(c.archive, true), without = run_program(c.archive, false);
    EXPECT_EQ(with.status, without.status);
    EXPECT_EQ(std::string(with.console.begin(), with.console.end()),
              std::string(without.console.begin(), without.console.end()));
    EXPECT_EQ(with.files, without.files);
    EXPECT_FALSE(with.files.empty());
  }
}

}  // namespace
}  // namespace sfx::testing
