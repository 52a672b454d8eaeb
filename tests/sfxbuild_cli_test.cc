// sfxbuild run as a process: `create` and `wrap` produce the bytes the
// library lays out, bad input gets one "sfxbuild: " line and status 1 or 2,
// and no failure leaves an output or a temporary file behind.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "builder/archive_writer.h"
#include "builder/methods.h"
#include "frame/stub_image.h"
#include "test_files.h"

namespace sfx {
namespace {

using testing::listing;
using testing::local_time;
using testing::read_bytes;
using testing::run;
using testing::RunResult;
using testing::set_mtime;
using testing::slurp;
using testing::TempDir;
using testing::write_bytes;
using testing::write_text;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// One line on standard error, starting with the program's name.
void expect_one_error_line(const RunResult& r, const std::string& part) {
  // `rfind` with position 0 can match only at index 0, so this asks whether the text starts with
  // the prefix without searching the rest of it.
  EXPECT_EQ(r.err.rfind("sfxbuild: ", 0), 0u) << r.err;
  // The first newline has to be the last byte, which rules out both a second line and a line
  // without its end. For an empty text both sides wrap to `npos` and agree; the prefix check above
  // is what fails then.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
}

// A stub image: a few bytes of "code" around the configuration block.
Bytes fake_stub(int signatures = 1) {
  // These four bytes put the first block at offset 4, the value `fake_block` holds. Change one and
  // the other must follow.
  std::string s = "code";
  for (int i = 0; i < signatures; ++i) {
    // The counts make both appends take exactly eight bytes, whatever the bytes are; without them
    // a zero byte would end the copy early.
    s.append(stub_signature_head, 8).append(stub_signature_tail, 8);
    // The zeros complete a block of 8 + 8 + 4 + 13 = 33 bytes. One signature thus gives a stub of
    // 4 + 33 + 3 = 40 bytes, two give 73.
    s.append(4 + 13, '\0');  // archive_offset, fallback_name
  }
  s += "end";
  return {s.begin(), s.end()};
}
// Offset of the block in a stub from `fake_stub`. Within the block the archive offset starts at
// 16, behind the signature, and the fallback name at 20.
constexpr size_t fake_block = 4;

// Reads the name field at bytes 24 to 36 of a program built on `fake_stub`. A name that fills all
// 13 bytes has no NUL, hence `strnlen`. The size of `program` is not checked, so it must hold at
// least 37 bytes.
std::string fallback_in(const Bytes& program) {
  const char* f = reinterpret_cast<const char*>(program.data() + fake_block + 20);
  return {f, strnlen(f, 13)};
}

Bytes as_bytes(std::string_view s) { return {s.begin(), s.end()}; }

// The expected archive is described member by member and laid out by `build_archive`, then
// compared with the whole output file, so any differing byte fails the test.
TEST(SfxbuildCreate, RawArchiveHoldsTheFilesAsGiven) {
  TempDir dir;
  write_text(dir / "readme.txt", "hello\r\n");
  Bytes binary(300);
  // Since 7 is odd, the pattern runs through all 256 byte values before it repeats, so zeros, line
  // ends and high bytes are all among the data. The length of 300 needs more than one byte of a
  // size field.
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<uint8_t>(i * 7);
  write_bytes(dir / "sub/dir/data.bin", binary);
  // The odd second is deliberate input for the rounding: the header counts in steps of two
  // seconds, so 57 has to come out as 28, while the 58 below gives an exact 29.
  const std::time_t t1 = local_time(2024, 6, 1, 12, 34, 57);
  const std::time_t t2 = local_time(1999, 12, 31, 23, 59, 58);
  set_mtime(dir / "readme.txt", t1);
  set_mtime(dir / "sub/dir/data.bin", t2);

  // Options stand behind the file names and use both spellings, `--name=value` and `--name value`.
  // The doubled slash and the mixed case of `data.BIN` have to be normalised before they can match
  // what is expected below.
  const RunResult r = run(
      dir.path(), {"create", "out.sfx", "readme.txt", "sub//dir/data.bin", "--raw",
                   "--comment=Hello", "--member-comment", "data.BIN=binary data", "--method", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  ArchiveContents expected;
  expected.comment = "Hello";
  expected.members.resize(2);
  ArchiveMember& a = expected.members[0];
  a.name = "README.TXT";
  a.data = as_bytes("hello\r\n");
  a.osize = 7;
  a.crc = crc16_of(a.data);
  // DOS date: years since 1980 from bit 9, the month from bit 5, the day below. Here 44 << 9 | 6
  // << 5 | 1 is 0x58C1.
  a.date = static_cast<uint16_t>((2024 - 1980) << 9 | 6 << 5 | 1);
  // DOS time: hours from bit 11, minutes from bit 5, then half the seconds. 12:34:57 becomes
  // 0x645C.
  a.time = static_cast<uint16_t>(12 << 11 | 34 << 5 | 28);
  ArchiveMember& b = expected.members[1];
  b.name = "DATA.BIN";
  b.data = binary;
  b.osize = 300;
  b.crc = crc16_of(binary);
  b.date = static_cast<uint16_t>((1999 - 1980) << 9 | 12 << 5 | 31);
  b.time = static_cast<uint16_t>(23 << 11 | 59 << 5 | 29);
  b.comment = "binary data";
  // The path is kept apart from the name, with backslashes, a closing separator and the doubled
  // slash reduced to one; unlike the name it keeps its lower case.
  b.directory = "sub\\dir\\";
  Bytes archive;
  std::string error;
  ASSERT_TRUE(build_archive(expected, &archive, &error)) << error;
  EXPECT_EQ(read_bytes(dir / "out.sfx"), archive);
}

TEST(SfxbuildCreate, AutoPacksEachFileWithTheSmallestMethod) {
  TempDir dir;
  // The long run of one letter gives the packing methods something to gain over storing the bytes.
  const Bytes text = as_bytes(std::string(5000, 'a') + "some text some text some text");
  write_bytes(dir / "A.TXT", text);
  const RunResult r = run(dir.path(), {"create", "--raw", "out.sfx", "A.TXT"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes out = read_bytes(dir / "out.sfx");
  const EncodedMember best = encode_smallest(text, {});
  // The member header takes 29 bytes. This has to be an ASSERT, because the slice below would run
  // past the end of a shorter file.
  ASSERT_GE(out.size(), 29 + best.data.size());
  // The method byte comes second in the header, right after the 0x1A marker.
  EXPECT_EQ(out[1], best.method);
  EXPECT_EQ(Bytes(out.begin() + 29, out.begin() + 29 + static_cast<long>(best.data.size())),
            best.data);
}

TEST(SfxbuildCreate, WrapsIntoTheStubWithAFallbackName) {
  TempDir dir;
  write_bytes(dir / "stub", fake_stub());
  write_text(dir / "A.TXT", "a");
  struct Case {
    std::vector<std::string> args;
    const char* output;
    const char* fallback;
  };
  // Without `--fallback` the name is the last part of OUTPUT in upper case, provided it fits 8.3.
  // `my-archive` has ten characters before the dot and `a.b.c` has two dots, so both get SFX.EXE.
  const Case cases[] = {
      {{}, "demo.sfx", "DEMO.SFX"},
      {{}, "out/setup", "SETUP"},
      {{}, "my-archive.sfx", "SFX.EXE"},
      {{}, "a.b.c", "SFX.EXE"},
      {{"--fallback", "inst.exe"}, "my-archive.sfx", "INST.EXE"},
  };
  fs::create_directory(dir / "out");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.output) + " " + c.fallback);
    std::vector<std::string> args = {"create", c.output, "A.TXT", "--stub", "stub"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = run(dir.path(), args);
    ASSERT_EQ(r.status, 0) << r.err;
    // The same file packed without a stub supplies the archive part. A.TXT is not touched between
    // the two runs, so both headers carry the same time stamp and the bytes can be compared.
    ASSERT_EQ(run(dir.path(), {"create", "--raw", "raw.bin", "A.TXT"}).status, 0);

    Bytes expected;
    std::string error;
    ASSERT_TRUE(
        wrap_archive(fake_stub(), read_bytes(dir / "raw.bin"), c.fallback, &expected, &error));
    const Bytes program = read_bytes(dir / c.output);
    EXPECT_EQ(program, expected);
    // `expected` comes from the library as well, so the name is also read straight from the block;
    // a mistake shared by program and library would pass the comparison above.
    EXPECT_EQ(fallback_in(program), c.fallback);
    EXPECT_EQ(fs::status(dir / c.output).permissions() & fs::perms::all,
              static_cast<fs::perms>(0755));
  }
}

// Here the program is put together by hand instead of by `wrap_archive`, which pins down the
// positions of the patched fields.
TEST(SfxbuildWrap, PutsTheStubInFrontOfARawArchive) {
  TempDir dir;
  write_bytes(dir / "stub", fake_stub());
  // An archive without members. The next test leaves out the last two bytes and `wrap` still takes
  // it.
  const Bytes raw = {0x1A, 0x00, 0xFE, 0x00};
  write_bytes(dir / "raw.bin", raw);
  const RunResult r = run(dir.path(), {"wrap", "raw.bin", "-o", "prog", "--stub", "stub"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes program = read_bytes(dir / "prog");
  Bytes expected = fake_stub();
  // The archive starts where the stub ends, at 40. That fits the lowest byte, which comes first,
  // and the other three stay zero. A fake stub above 255 bytes would need more of them set.
  expected[fake_block + 16] = static_cast<uint8_t>(fake_stub().size());  // archive_offset
  const std::string name = "PROG";
  std::copy(name.begin(), name.end(), expected.begin() + fake_block + 20);
  expected.insert(expected.end(), raw.begin(), raw.end());
  EXPECT_EQ(program, expected);
  EXPECT_EQ(fs::status(dir / "prog").permissions() & fs::perms::all, static_cast<fs::perms>(0755));
}

TEST(SfxbuildWrap, TakesTheStubBesideTheBuilderByDefault) {
  TempDir dir;
  fs::create_directory(dir / "bin");
  // `copy_file` takes over the permissions too, so the copy can be executed. Running the copy
  // makes its directory the one searched, and the stub found there is the one written below.
  fs::copy_file(SFXBUILD_PATH, dir / "bin/sfxbuild");
  write_bytes(dir / "bin/sfxstub", fake_stub());
  write_bytes(dir / "raw.bin", {0x1A, 0x00});
  const RunResult r =
      run(dir.path(), {"wrap", "raw.bin", "-o", "p.exe"}, (dir / "bin/sfxbuild").string());
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes program = read_bytes(dir / "p.exe");
  // Checked first because `fallback_in` reads at fixed offsets without looking at the size.
  ASSERT_EQ(program.size(), fake_stub().size() + 2);
  EXPECT_EQ(fallback_in(program), "P.EXE");
}

TEST(SfxbuildErrors, BadInputIsRefusedWithOneLineAndNoOutput) {
  struct Case {
    const char* what;
    std::vector<std::string> args;  // OUTPUT is always "out"
    int status;
    const char* message;
  };
  // Status 1 goes with names, files and contents that are refused, status 2 with a command line
  // that is itself malformed. The message is only a part that must occur in the line, so the
  // wording around it may change.
  const std::vector<Case> cases = {
      {"member comment for an unknown name",
       {"create", "out", "A.TXT", "--member-comment", "B.TXT=hi"},
       1,
       "B.TXT"},
      {"member comment for an invalid name",
       {"create", "out", "A.TXT", "--member-comment", "bad name=hi"},
       1,
       "bad name"},
      {"two comments for one member",
       {"create", "out", "A.TXT", "--member-comment", "A.TXT=1", "--member-comment=a.txt=2"},
       1,
       "A.TXT"},
      {"name that is no 8.3 name",
       {"create", "out", "A.TXT", "sub/long name.text"},
       1,
       "sub/long name.text"},
      {"two files under one name",
       {"create", "out", "A.TXT", "sub/a.txt"},
       1,
       "A.TXT and sub/a.txt"},
      {"missing file", {"create", "out", "NONE.TXT"}, 1, "NONE.TXT"},
      {"directory as a file", {"create", "out", "sub"}, 1, "not a regular file"},
      {"missing comment file", {"create", "out", "A.TXT", "--comment-file", "C.TXT"}, 1, "C.TXT"},
      {"missing stub", {"create", "out", "A.TXT", "--stub", "nostub"}, 1, "nostub"},
      {"stub without the signature", {"create", "out", "A.TXT", "--stub", "A.TXT"}, 1, "not found"},
      {"stub with two signatures", {"create", "out", "A.TXT", "--stub", "stub2"}, 1, "2 times"},
      {"bad fallback", {"create", "out", "A.TXT", "--stub", "stub", "--fallback", "a:b"}, 1, "a:b"},
      {"wrap of no raw archive",
       {"wrap", "stub", "-o", "out", "--stub", "stub"},
       1,
       "not a raw archive"},
      {"wrap with a bad stub", {"wrap", "raw.bin", "-o", "out", "--stub", "stub2"}, 1, "2 times"},
      {"unknown method", {"create", "out", "A.TXT", "--method", "5"}, 2, "'5'"},
      {"LZW width too wide", {"create", "out", "A.TXT", "--lzw-bits", "14"}, 2, "14"},
      {"LZW width too narrow", {"create", "out", "A.TXT", "--lzw-bits=8"}, 2, "8"},
      {"both comment options",
       {"create", "out", "A.TXT", "--comment", "x", "--comment-file", "A.TXT"},
       2,
       "not both"},
      {"member comment without '='",
       {"create", "out", "A.TXT", "--member-comment", "A.TXT"},
       2,
       "NAME=TEXT"},
      {"no files", {"create", "out"}, 2, "FILE"},
      {"option without its value", {"create", "out", "A.TXT", "--comment"}, 2, "--comment"},
      {"option given twice",
       {"create", "out", "A.TXT", "--method", "2", "--method", "2"},
       2,
       "twice"},
      {"unknown option", {"create", "out", "A.TXT", "--fast"}, 2, "--fast"},
      {"option of the other command", {"wrap", "raw.bin", "-o", "out", "--raw"}, 2, "--raw"},
      {"wrap without -o", {"wrap", "raw.bin"}, 2, "-o"},
      {"unknown command", {"pack", "out"}, 2, "pack"},
      {"list of a missing file", {"list", "NONE.BIN"}, 1, "NONE.BIN"},
      {"list without its file", {"list"}, 2, "FILE"},
  };
  TempDir dir;
  write_text(dir / "A.TXT", "a");
  // One case passes this file as `sub/a.txt`. On a case-sensitive file system that path does not
  // exist, so the clash of names has to be reported before the file is opened.
  write_text(dir / "sub/A.TXT", "b");
  write_bytes(dir / "stub", fake_stub());
  write_bytes(dir / "stub2", fake_stub(2));
  write_bytes(dir / "raw.bin", {0x1A, 0x00});
  // Taken after the input files are written and shared by all cases. As no case may change the
  // directory, a file left by one of them also fails those after it.
  const std::set<std::string> before = listing(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = run(dir.path(), c.args);
    EXPECT_EQ(r.status, c.status);
    expect_one_error_line(r, c.message);
    EXPECT_EQ(listing(dir.path()), before);
  }
}

TEST(SfxbuildErrors, MemberSizeLimit) {
  TempDir dir;
  // The braced list compiles only if both pairs have the same type, so adding 1 must not change
  // the type of `max_member_size`; a narrower constant would be promoted to int.
  for (const auto& [name, size] :
       {std::pair{"MAX.BIN", max_member_size}, std::pair{"OVER.BIN", max_member_size + 1}}) {
    const int fd = ::open((dir / name).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);  // sparse: reads as zeros
    ::close(fd);
  }
  // This run has to come first: the one below creates `out`, and the check for its absence would
  // then fail.
  const RunResult over = run(dir.path(), {"create", "--raw", "out", "OVER.BIN"});
  EXPECT_EQ(over.status, 1);
  expect_one_error_line(over, "OVER.BIN: too large (30081024 bytes");
  EXPECT_FALSE(fs::exists(dir / "out"));

  // Method 2 stores the bytes unpacked, so the size of the output can be computed from the size of
  // the input.
  const RunResult max = run(dir.path(), {"create", "--raw", "--method=2", "out", "MAX.BIN"});
  ASSERT_EQ(max.status, 0) << max.err;
  // header, data, end marker, one directory record, end record
  EXPECT_EQ(fs::file_size(dir / "out"), 29u + max_member_size + 2 + 8 + 2);
}

TEST(SfxbuildErrors, AFailedWriteLeavesNoPartialOutput) {
  TempDir dir;
  Bytes data(200000);
  uint32_t x = 12345;
  // The unsigned arithmetic wraps and the top byte of each state is kept, which gives data that
  // hardly packs. The output therefore stays far above the 65536 byte limit used below, whichever
  // method is picked.
  for (uint8_t& b : data) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 24);
  write_bytes(dir / "BIG.BIN", data);
  write_text(dir / "keep", "old contents");
  fs::create_directory(dir / "adir");
  const std::set<std::string> before = listing(dir.path());

  // A failure before anything is written keeps the old OUTPUT as it was.
  RunResult r = run(dir.path(), {"create", "--raw", "keep", "BIG.BIN", "bad name"});
  EXPECT_EQ(r.status, 1);
  // BIG.BIN is a valid member, so the refusal comes from the second name, and OUTPUT must not have
  // been opened for writing by then.
  EXPECT_EQ(slurp(dir / "keep"), "old contents");

  // The write runs into the file size limit half-way.
  r = run(dir.path(), {"create", "--raw", "keep", "BIG.BIN"}, SFXBUILD_PATH, 65536);
  EXPECT_EQ(r.status, 1);
  expect_one_error_line(r, "keep: ");
  // Writing straight into `keep` would have destroyed the old text, so this holds only if the new
  // bytes go to another file first.
  EXPECT_EQ(slurp(dir / "keep"), "old contents");

  // The final rename fails: OUTPUT is a directory.
  r = run(dir.path(), {"create", "--raw", "adir", "BIG.BIN"});
  EXPECT_EQ(r.status, 1);
  expect_one_error_line(r, "adir: ");

  EXPECT_EQ(listing(dir.path()), before);  // no temporary file left anywhere
}

TEST(SfxbuildHelp, PrintsUsageOnStandardOutput) {
  TempDir dir;
  // Both elements spell out their type because a braced list of plain inner lists gives the loop
  // nothing to deduce from.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, std::vector<std::string>{"create", "--help"}}) {
    const RunResult r = run(dir.path(), args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("sfxbuild create OUTPUT FILE..."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("sfxbuild wrap ARCHIVE -o OUTPUT"), std::string::npos) << r.out;
  }
  // No arguments at all is an error, not a request for help: status 2 and one line that points to
  // `--help`.
  const RunResult none = run(dir.path(), {});
  EXPECT_EQ(none.status, 2);
  expect_one_error_line(none, "--help");
}

}  // namespace
}  // namespace sfx
