// sfxbuild run as a process: `create` and `wrap` produce the bytes the
// library lays out, bad input gets one "sfxbuild: " line and status 1 or 2,
// and no failure leaves an output or a temporary file behind.
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/encoder_table.h"
#include "format/ext_record.h"
#include "format/member_header.h"
#include "format/stub_image.h"
#include "sample_data.h"
#include "sfxbuild/archive_writer.h"
#include "sfxbuild/progress.h"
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
  // With a start position of 0, rfind can match at index 0 or not at all, so this is a starts-with
  // test that doesn't search the rest of the text.
  EXPECT_EQ(r.err.rfind("sfxbuild: ", 0), 0u) << r.err;
  // The first newline has to be the last character, which rules out a second line as well as a
  // line without an ending. Empty output would pass here, since both sides become npos, but the
  // prefix check above has already failed for it.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
}

// A stub image: a few bytes of "code" around the configuration block.
Bytes fake_stub(int signatures = 1) {
  // The size matters to the wrap tests: 4 bytes of "code", then 8 + 8 + 4 + 13 = 33 bytes for each
  // signature, then 3 bytes of "end". One signature gives 40 bytes, two give 73. Passing 2 makes a
  // stub that wrapping refuses because the block is ambiguous.
  std::string s = "code";
  for (int i = 0; i < signatures; ++i) {
    s.append(stub_signature_head, 8).append(stub_signature_tail, 8);
    s.append(4 + 13, '\0');  // archive_offset, fallback_name
  }
  s += "end";
  return {s.begin(), s.end()};
}
// The block starts right behind the four letters of "code", so this must change together with that
// prefix. From here the signature takes bytes 0 to 15, archive_offset 16 to 19 and the fallback
// name 20 to 32.
constexpr size_t fake_block = 4;

std::string fallback_in(const Bytes& program) {
  // The name field lies 20 bytes into the block, behind 16 bytes of signature and 4 of offset. The
  // program must reach at least to the end of that field, as nothing here checks its size.
  const char* f = reinterpret_cast<const char*>(program.data() + fake_block + 20);
  // The length is bounded by the field, so a name that fills all 13 bytes without a terminating
  // NUL doesn't run on into the bytes behind it.
  return {f, strnlen(f, 13)};
}

Bytes as_bytes(std::string_view s) { return {s.begin(), s.end()}; }

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    // For a last line without a newline, find gives npos and the minimum turns that into the end
    // of the text. Stepping to end + 1 then ends the loop. A final newline adds no empty line, but
    // blank lines inside the text are kept: "a\n\nb" gives "a", "" and "b".
    const size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The option names of a help text: its lines "  -r, --recursive  ..." and
// "      --method=METHOD  ...".
std::set<std::string> options_in_help(const std::string& help) {
  std::set<std::string> names;
  for (const std::string& line : lines_of(help)) {
    const size_t start = line.find_first_not_of(' ');
    // Options start in column 2, or in column 6 when they have no short form. A blank line gives
    // npos, which fails the column test before line[start] is read, so the order of the two
    // conditions matters.
    if ((start != 2 && start != 6) || line[start] != '-') continue;
    // Two blanks separate the option names from their description. If there are none, the count is
    // larger than what is left and substr takes the rest of the line. "  -r, --recursive  ..."
    // gives the label "-r, --recursive", which the loop below splits at ", ".
    std::string label = line.substr(start, line.find("  ", start) - start);
    for (size_t at = 0; at < label.size();) {
      const size_t end = std::min(label.find(", ", at), label.size());
      const std::string option = label.substr(at, end - at);
      // Cutting at '=' or at a blank drops the name of the value: "--method=METHOD" becomes
      // "--method", and "-o OUTPUT" would become "-o". An option without a value has neither, so
      // npos keeps it whole.
      names.insert(option.substr(0, option.find_first_of("= ")));
      at = end + 2;
    }
  }
  return names;
}

// What a raw archive holds, walked without the stub's readers.
struct RawView {
  // Stored names in archive order, as raw code page 437 bytes without conversion.
  std::vector<std::string> names;
  std::map<uint16_t, std::string> comments;     // by index, 0 the archive's
  std::map<uint16_t, std::string> directories;  // by member index from 1
  // Stays false until the walk meets the end record and finds it to be the last two bytes of the
  // archive. The names and records gathered before the walk stopped are kept either way.
  bool well_formed = false;
};

RawView read_raw(const Bytes& a) {
  RawView v;
  size_t at = 0;
  // The walk ends at the end marker, which is the header marker followed by a zero where a member
  // has its method. It also ends when fewer bytes than a whole header are left; testing that first
  // keeps both byte accesses in range.
  while (at + MemberHeader::size <= a.size() && a[at] == header_marker && a[at + 1] != 0) {
    MemberHeader h;
    std::memcpy(h.raw, a.data() + at, MemberHeader::size);
    v.names.emplace_back(reinterpret_cast<const char*>(h.name()), h.name_length());
    // The packed size is taken as the header gives it and may lead past the end of the archive.
    // The size tests in the loop condition and in the check behind the loop then stop the walk
    // before anything is read there.
    at += MemberHeader::size + h.csize();
  }
  // Without an end marker there are no records to look for, so the view goes back with the names
  // alone and well_formed still false.
  if (at + 2 > a.size() || a[at] != header_marker || a[at + 1] != 0) return v;
  at += 2;
  // Records have the same shape as members: a marker, a type byte that is not zero, then a header
  // that gives the body's length. Whatever is not a comment record is filed as a directory, and a
  // second record of the same kind and index replaces the first.
  while (at + ExtRecordHeader::size <= a.size() && a[at] == record_marker && a[at + 1] != 0) {
    ExtRecordHeader r;
    std::memcpy(r.raw, a.data() + at, ExtRecordHeader::size);
    const char* body = reinterpret_cast<const char*>(a.data() + at + ExtRecordHeader::size);
    // The body is clamped to the bytes that are there, so a length that is too large gives a
    // shortened text. The subtraction can't wrap, because the loop condition has made sure that
    // the 8-byte header fits.
    const std::string text(body, std::min<size_t>(r.length(), a.size() - at - 8));
    (r.type() == record_comment ? v.comments : v.directories)[r.index()] = text;
    at += ExtRecordHeader::size + r.length();
  }
  // The sum must hit the end of the archive exactly, so bytes behind the end record count as
  // malformed. The comparison comes first and protects the two reads after it.
  v.well_formed = at + 2 == a.size() && a[at] == record_marker && a[at + 1] == record_end;
  return v;
}

// The expected archive is put together by hand from member fields and laid out by build_archive. A
// mismatch therefore points to how the command line, names, paths and times were turned into
// fields, not to the byte layout.
TEST(SfxbuildCreate, RawArchiveHoldsTheFilesAsGiven) {
  TempDir dir;
  write_text(dir / "readme.txt", "hello\r\n");
  Bytes binary(300);
  // As 7 is odd, the products modulo 256 run through all 256 byte values before they repeat, and
  // 300 bytes are enough for a full round. The data thus holds marker bytes and zeros too, which
  // must not disturb the archive.
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<uint8_t>(i * 7);
  write_bytes(dir / "sub/dir/data.bin", binary);
  // The odd second is deliberate input: DOS times count in steps of two seconds, so 57 is stored
  // as 28 and would read back as 56.
  const std::time_t t1 = local_time(2024, 6, 1, 12, 34, 57);
  const std::time_t t2 = local_time(1999, 12, 31, 23, 59, 58);
  set_mtime(dir / "readme.txt", t1);
  set_mtime(dir / "sub/dir/data.bin", t2);

  // The arguments mix positions and spellings: a doubled slash in a path, an option with '=' and
  // one with a separate value, and a member comment whose name differs in case from the file.
  // Method 2 stores the data unchanged, so the expected member data is the file itself.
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
  // A DOS date holds the years since 1980 from bit 9, the month from bit 5 and the day below: 44
  // << 9 | 6 << 5 | 1 = 22721.
  a.date = static_cast<uint16_t>((2024 - 1980) << 9 | 6 << 5 | 1);
  // Hours start at bit 11, minutes at bit 5, and the low five bits hold half the seconds, so 57 /
  // 2 gives 28.
  a.time = static_cast<uint16_t>(12 << 11 | 34 << 5 | 28);
  ArchiveMember& b = expected.members[1];
  b.name = "DATA.BIN";
  b.data = binary;
  b.osize = 300;
  b.crc = crc16_of(binary);
  b.date = static_cast<uint16_t>((1999 - 1980) << 9 | 12 << 5 | 31);
  b.time = static_cast<uint16_t>(23 << 11 | 59 << 5 | 29);
  b.comment = "binary data";
  // The record keeps the folder with DOS separators and a trailing backslash, and the doubled
  // slash of the argument leaves no empty part in it. The first file lies in the current
  // directory, so its directory field stays as it was.
  b.directory = "sub\\dir\\";
  Bytes archive;
  std::string error;
  ASSERT_TRUE(build_archive(expected, &archive, &error)) << error;
  EXPECT_EQ(read_bytes(dir / "out.sfx"), archive);
}

TEST(SfxbuildCreate, AutoPacksEachFileWithTheSmallestMethod) {
  TempDir dir;
  const Bytes text = as_bytes(std::string(5000, 'a') + "some text some text some text");
  write_bytes(dir / "A.TXT", text);
  const RunResult r = run(dir.path(), {"create", "--raw", "out.sfx", "A.TXT"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes out = read_bytes(dir / "out.sfx");
  const EncodedMember best = encode_auto(text, {});
  // This must stop the test if it fails, since the lines below index into the output and build a
  // range of this length from it. The output is longer than this because the end marker and the
  // records follow the data.
  ASSERT_GE(out.size(), 29 + best.data.size());
  // The method is the second byte of a member header, right behind the marker; the packed data
  // starts behind the 29-byte header.
  EXPECT_EQ(out[1], best.method);
  EXPECT_EQ(Bytes(out.begin() + 29, out.begin() + 29 + static_cast<long>(best.data.size())),
            best.data);
}

// Both kinds of parallel work are covered: many small files beside each other, and one large file
// whose blocks are encoded separately. The order in which workers finish must not show in the
// bytes.
TEST(SfxbuildCreate, TheArchiveIsTheSameOnAnyNumberOfThreads) {
  TempDir dir;
  write_bytes(dir / "in/BIG.TXT", testing::text_like(700000));  // three blocks of method 11
  for (uint32_t k = 0; k < 30; ++k) {
    const std::string name = "in/F" + std::to_string(k) + ".BIN";
    // The sizes grow with k and the contents alternate between two kinds, so the files take
    // unequal time to encode and tend to finish out of order.
    write_bytes(dir / name,
                k % 2 != 0 ? testing::binary_like(300 * k, k) : testing::runs(200 * k, k));
  }
  write_bytes(dir / "in/EMPTY", {});
  for (const std::string method : {"auto", "11"}) {
    SCOPED_TRACE(method);
    Bytes one_thread;
    // "1" has to come first, because its output becomes the reference for the other counts.
    for (const std::string threads : {"1", "3", "16"}) {
      const RunResult r =
          run(dir.path(), {"create", "--raw", "out", "-r", "in", "--method", method}, SFXBUILD_PATH,
              0, "", {"SFXBUILD_THREADS=" + threads});
      ASSERT_EQ(r.status, 0) << r.err;
      const Bytes out = read_bytes(dir / "out");
      if (threads == "1") {
        one_thread = out;
        // BIG.TXT, the 30 generated files and EMPTY make 32. BIG.TXT leads because a folder is
        // packed in byte order and 'B' sorts before 'E' and 'F'.
        EXPECT_EQ(read_raw(out).names.size(), 32u);
        EXPECT_EQ(read_raw(out).names.front(), "BIG.TXT");
      } else {
        // Comparing inside EXPECT_TRUE keeps a failure short: it prints the thread count instead
        // of two archives byte by byte.
        EXPECT_TRUE(out == one_thread) << threads << " threads";
      }
    }
  }
}

// With SOURCE_DATE_EPOCH, two copies of a tree in two folders, packed
// under two time zones on different thread counts, give the same bytes:
// times in UTC, clamped to the epoch. Without it the zone shows.
TEST(SfxbuildCreate, ASourceDateEpochMakesTheProgramTheSameInAnyFolderAndZone) {
  TempDir dir;
  struct File {
    const char* path;
    std::time_t mtime;
  };
  const File files[] = {
      {"tree/README.TXT", 1560602096},             // 2019-06-15 12:34:56 UTC
      {"tree/docs/a long name.text", 1709280000},  // 2024-03-01, after the epoch
      {"tree/docs/deep/data.bin", 1577836800},     // the epoch itself
      {"tree/.hidden", 1577836799},                // a second before it
  };
  // The second copy is made in the opposite order, so its directories list
  // their entries otherwise.
  for (const char* copy : {"a", "bb/deeper"}) {
    const bool reversed = std::string(copy) != "a";
    for (size_t k = 0; k < std::size(files); ++k) {
      // For the second copy the index runs backwards: with four files, k = 0 writes number 3 and k
      // = 3 writes number 0.
      const size_t at = reversed ? std::size(files) - 1 - k : k;
      // The size comes from the file's own index and not from the loop counter, so a file has the
      // same contents in both copies whatever the order of writing.
      write_bytes(dir / copy / files[at].path, testing::text_like(3000 + 100 * at));
    }
    // Times are set in a pass of their own after the files are written, as writing a file would
    // set its time again.
    for (const File& f : files) set_mtime(dir / copy / f.path, f.mtime);
  }
  // The builder runs inside the copy and gets the plain argument "tree", so the paths it sees are
  // the same for both copies. What differs is the place on disk, the zone and the thread count.
  const auto create = [&](const char* copy, const std::string& epoch, const char* zone,
                          const char* threads) {
    const RunResult r = run(dir / copy, {"create", "-rq", "out.exe", "tree"}, SFXBUILD_PATH, 0, "",
                            {"SOURCE_DATE_EPOCH=" + epoch, std::string("TZ=") + zone,
                             std::string("SFXBUILD_THREADS=") + threads});
    EXPECT_EQ(r.status, 0) << r.err;
    return read_bytes(dir / copy / "out.exe");
  };
  // The zone XST-9 is nine hours ahead of UTC, since POSIX zone strings count westward. Local
  // times in the archive would therefore differ between these two runs.
  const Bytes first = create("a", "1577836800", "UTC0", "1");
  EXPECT_TRUE(first == create("bb/deeper", "1577836800", "XST-9", "7"));

  // Listing under the shifted zone shows the stored words as they are: DOS times carry no zone, so
  // the UTC values appear unchanged.
  const RunResult listed = run(dir / "a", {"list", "out.exe"}, SFXBUILD_PATH, 0, "", {"TZ=XST-9"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  // The patterns follow the four files: a time before the epoch is kept, a later one is clamped to
  // it, the epoch stays itself, and the last, one second earlier, loses its odd second and shows
  // 58 instead of 59.
  for (const char* line :
       {"README.TXT .* 2019-06-15 12:34:56 ", "A_LONG~1.TEX .* 2020-01-01 00:00:00 ",
        "DATA.BIN .* 2020-01-01 00:00:00 ", "_HIDDEN .* 2019-12-31 23:59:58 "}) {
    EXPECT_TRUE(std::regex_search(listed.out, std::regex(line))) << line << "\n" << listed.out;
  }

  // Without it (an empty value counts as none) the times are local.
  EXPECT_FALSE(create("a", "", "UTC0", "1") == create("bb/deeper", "", "XST-9", "1"));

  // A value that is no number of seconds is refused, and nothing is written.
  fs::remove(dir / "a/out.exe");
  // The values fail in different ways: trailing letters, a sign, a fraction, and twenty digits
  // that don't fit in 64 bits.
  for (const char* bad : {"12x", "-5", "1.5", "99999999999999999999"}) {
    SCOPED_TRACE(bad);
    const RunResult r = run(dir / "a", {"create", "-rq", "out.exe", "tree"}, SFXBUILD_PATH, 0, "",
                            {std::string("SOURCE_DATE_EPOCH=") + bad});
    EXPECT_EQ(r.status, 1);
    expect_one_error_line(r, "SOURCE_DATE_EPOCH: '" + std::string(bad) + "' is no number");
    EXPECT_FALSE(fs::exists(dir / "a/out.exe"));
  }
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
  // The fallback is the last part of the output path in upper case if that is an 8.3 name.
  // "my-archive" has ten characters and "a.b.c" has two dots, so both get SFX.EXE. With --fallback
  // the given name is used, also in upper case.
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
    // The same file packed with --raw gives the archive that should sit behind the stub. A.TXT
    // isn't touched between the two runs, so its stored time is the same in both.
    ASSERT_EQ(run(dir.path(), {"create", "--raw", "raw.bin", "A.TXT"}).status, 0);

    Bytes expected;
    std::string error;
    ASSERT_TRUE(
        wrap_archive(fake_stub(), read_bytes(dir / "raw.bin"), c.fallback, &expected, &error));
    const Bytes program = read_bytes(dir / c.output);
    EXPECT_EQ(program, expected);
    EXPECT_EQ(fallback_in(program), c.fallback);
    // The mask perms::all covers the nine read, write and execute bits, so the set-ID and sticky
    // bits play no part in the comparison.
    EXPECT_EQ(fs::status(dir / c.output).permissions() & fs::perms::all,
              static_cast<fs::perms>(0755));
  }
}

TEST(SfxbuildWrap, PutsTheStubInFrontOfARawArchive) {
  TempDir dir;
  write_bytes(dir / "stub", fake_stub());
  // An archive without members but with both lists closed: the end marker of the members, then the
  // end record.
  const Bytes raw = {0x1A, 0x00, 0xFE, 0x00};
  write_bytes(dir / "raw.bin", raw);
  const RunResult r = run(dir.path(), {"wrap", "raw.bin", "-o", "prog", "--stub", "stub"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes program = read_bytes(dir / "prog");
  Bytes expected = fake_stub();
  // The archive starts where the stub ends, at 40. That fits in one byte, so setting the first of
  // the four little-endian bytes is enough and the rest stay zero. A fake stub of 256 bytes or
  // more would need the others set too.
  expected[fake_block + 16] = static_cast<uint8_t>(fake_stub().size());  // archive_offset
  const std::string name = "PROG";
  // Four letters are written, and the other nine bytes of the field stay zero from fake_stub,
  // which also ends the name.
  std::copy(name.begin(), name.end(), expected.begin() + fake_block + 20);
  expected.insert(expected.end(), raw.begin(), raw.end());
  EXPECT_EQ(program, expected);
  EXPECT_EQ(fs::status(dir / "prog").permissions() & fs::perms::all, static_cast<fs::perms>(0755));
}

TEST(SfxbuildErrors, BadInputIsRefusedWithOneLineAndNoOutput) {
  struct Case {
    const char* what;
    std::vector<std::string> args;  // OUTPUT is always "out"
    int status;
    const char* message;
  };
  // Status 1 stands for input that was understood but can't be used, such as a bad file, name or
  // comment text. Status 2 stands for a command line that is wrong in itself. The message is a
  // part of the error line, so a case can pin down the reason without the full wording.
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
      {"strict: name that is no 8.3 name",
       {"create", "out", "A.TXT", "sub/long name.text", "--strict-names"},
       1,
       "sub/long name.text: cannot be stored under a DOS 8.3 name: a blank is not allowed"},
      {"strict: two files under one name",
       {"create", "out", "A.TXT", "sub/a.txt", "--strict-names"},
       1,
       "A.TXT and sub/a.txt would both be stored as A.TXT"},
      {"missing file", {"create", "out", "NONE.TXT"}, 1, "NONE.TXT"},
      {"directory as a file", {"create", "out", "sub"}, 1, "not a regular file (a directory; -r"},
      {"directory with nothing to pack", {"create", "out", "-r", "empty"}, 1, "no files to pack"},
      {"FIFO to pack", {"create", "out", "fifo"}, 1, "fifo: not a regular file (a FIFO)"},
      {"FIFO as the comment", {"create", "out", "A.TXT", "--comment-file", "fifo"}, 1, "FIFO"},
      {"FIFO as the stub", {"create", "out", "A.TXT", "--stub", "fifo"}, 1, "FIFO"},
      {"FIFO to wrap", {"wrap", "fifo", "-o", "out"}, 1, "FIFO"},
      {"FIFO to list", {"list", "fifo"}, 1, "FIFO"},
      {"comment character outside code page 437",
       {"create", "out", "A.TXT", "--comment", "5 \xE2\x82\xAC"},
       1,
       "--comment: '\xE2\x82\xAC' (U+20AC) at offset 2 is not in code page 437"},
      {"member comment character outside code page 437",
       {"create", "out", "A.TXT", "--member-comment", "A.TXT=\xE2\x98\xBA"},
       1,
       "U+263A"},
      {"comment file that is no UTF-8",
       {"create", "out", "A.TXT", "--comment-file", "latin1.txt"},
       1,
       "latin1.txt: byte 0xE9 at offset 3 is not UTF-8"},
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
      {"unknown option", {"create", "out", "A.TXT", "--fast"}, 2, "unknown option '--fast'"},
      {"unknown short option", {"create", "-x", "out", "A.TXT"}, 2, "unknown option '-x'"},
      {"unknown short option in a cluster", {"create", "-rz", "out", "A.TXT"}, 2, "'-z'"},
      {"flag with a value", {"create", "out", "A.TXT", "--raw=yes"}, 2, "--raw takes no value"},
      {"short option without its value", {"wrap", "raw.bin", "-o"}, 2, "-o needs a value"},
      {"option before the command", {"--raw", "create", "out", "A.TXT"}, 2, "'--raw'"},
      {"help of an unknown command", {"help", "pack"}, 2, "unknown command 'pack'"},
      {"option of the other command", {"wrap", "raw.bin", "-o", "out", "--raw"}, 2, "--raw"},
      {"wrap without -o", {"wrap", "raw.bin"}, 2, "-o"},
      {"unknown command", {"pack", "out"}, 2, "pack"},
      {"list of a missing file", {"list", "NONE.BIN"}, 1, "NONE.BIN"},
      {"list without its file", {"list"}, 2, "FILE"},
      {"completion of another shell", {"completion", "fish"}, 2, "unknown shell 'fish'"},
      {"completion without a shell", {"completion"}, 2, "bash or zsh"},
  };
  TempDir dir;
  write_text(dir / "A.TXT", "a");
  write_text(dir / "sub/A.TXT", "b");
  write_bytes(dir / "stub", fake_stub());
  write_bytes(dir / "stub2", fake_stub(2));
  // The smallest raw archive: an end marker and no records behind it.
  write_bytes(dir / "raw.bin", {0x1A, 0x00});
  // A Latin-1 e-acute as the last byte: 0xE9 opens a three-byte sequence in UTF-8, and nothing
  // follows it. It sits at offset 3, as the expected message says.
  write_text(dir / "latin1.txt", "caf\xE9");
  write_text(dir / "sub/a.txt", "c");
  write_text(dir / "sub/long name.text", "d");
  fs::create_directory(dir / "empty");
  // Nobody writes to the FIFO, so a builder that opened it for ordinary reading would hang the
  // test instead of failing it. The cases need the file type to be checked first.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  // Taken after all the fixtures are in place and compared after each case. A file left behind by
  // one case also fails the cases after it, so the first failure is the one to look at.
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
  // The two sizes lie on either side of the limit: 30,081,023 bytes must be accepted and one byte
  // more refused.
  for (const auto& [name, size] :
       {std::pair{"MAX.BIN", max_member_size}, std::pair{"OVER.BIN", max_member_size + 1}}) {
    const int fd = ::open((dir / name).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);  // sparse: reads as zeros
    ::close(fd);
  }
  const RunResult over = run(dir.path(), {"create", "--raw", "out", "OVER.BIN"});
  EXPECT_EQ(over.status, 1);
  expect_one_error_line(over, "OVER.BIN: too large (30081024 bytes");
  EXPECT_FALSE(fs::exists(dir / "out"));

  // With method 2 the packed size equals the file size, which makes the size of the whole archive
  // predictable.
  const RunResult max = run(dir.path(), {"create", "--raw", "--method=2", "out", "MAX.BIN"});
  ASSERT_EQ(max.status, 0) << max.err;
  // header, data, end marker, one directory record, end record
  EXPECT_EQ(fs::file_size(dir / "out"), 29u + max_member_size + 2 + 8 + 2);
}

TEST(SfxbuildErrors, AFailedWriteLeavesNoPartialOutput) {
  TempDir dir;
  Bytes data(200000);
  uint32_t x = 12345;
  // A linear congruential generator, of which the top byte is used. The noise hardly compresses,
  // so the archive stays well above the 65536-byte limit set below whichever method is chosen;
  // compressible data would fit under the limit and the write would succeed.
  for (uint8_t& b : data) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 24);
  write_bytes(dir / "BIG.BIN", data);
  write_text(dir / "keep", "old contents");
  fs::create_directory(dir / "adir");
  const std::set<std::string> before = listing(dir.path());

  // A failure before anything is written keeps the old OUTPUT as it was.
  RunResult r = run(dir.path(), {"create", "--raw", "keep", "BIG.BIN", "bad name"});
  // The second input doesn't exist, so the run fails while it is still collecting files.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(slurp(dir / "keep"), "old contents");

  // The write runs into the file size limit half-way.
  r = run(dir.path(), {"create", "--raw", "keep", "BIG.BIN"}, SFXBUILD_PATH, 65536);
  EXPECT_EQ(r.status, 1);
  expect_one_error_line(r, "keep: ");
  // The old contents survive because the new archive takes the name only at the end, by a rename,
  // and this write didn't get that far.
  EXPECT_EQ(slurp(dir / "keep"), "old contents");

  // The final rename fails: OUTPUT is a directory.
  r = run(dir.path(), {"create", "--raw", "adir", "BIG.BIN"});
  EXPECT_EQ(r.status, 1);
  expect_one_error_line(r, "adir: ");

  // One comparison covers all three failures, as each must leave the same set of names behind.
  EXPECT_EQ(listing(dir.path()), before);  // no temporary file left anywhere
}

// ---- the built-in stub ----

// A copy of sfxbuild alone in a directory makes programs with the release
// stub it carries; a stub file beside it plays no part.
TEST(SfxbuildStub, ACopiedBuilderWorksAloneWithItsBuiltInStub) {
  TempDir dir;
  fs::create_directory(dir / "bin");
  fs::copy_file(SFXBUILD_PATH, dir / "bin/sfxbuild");
  // If this stub were picked up, the program would start with "code" and differ from the expected
  // bytes below.
  write_bytes(dir / "bin/sfxstub", fake_stub());
  write_text(dir / "work/A.TXT", "packed alone\r\n");
  const std::string copy = (dir / "bin/sfxbuild").string();
  const RunResult r = run(dir / "work", {"create", "p.exe", "A.TXT"}, copy);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(run(dir / "work", {"create", "--raw", "raw.bin", "A.TXT"}, copy).status, 0);

  Bytes expected;
  std::string error;
  // The expected program is wrapped around the release stub's own file, which shows that the copy
  // inside the builder has the same bytes.
  ASSERT_TRUE(wrap_archive(read_bytes(SFXSTUB_RELEASE_PATH), read_bytes(dir / "work/raw.bin"),
                           "P.EXE", &expected, &error))
      << error;
  EXPECT_EQ(read_bytes(dir / "work/p.exe"), expected);

  // Extracting into an empty folder of its own makes sure that the A.TXT found there came out of
  // the program and isn't the packed original.
  fs::create_directory(dir / "out");
  const RunResult extracted = run(dir / "out", {}, (dir / "work/p.exe").string());
  EXPECT_EQ(extracted.status, 0) << extracted.out;
  EXPECT_EQ(slurp(dir / "out/A.TXT"), "packed alone\r\n");
}

// ---- names and directories ----

TEST(SfxbuildNames, RenamesByTheRuleAndSaysSoUnlessQuiet) {
  TempDir dir;
  for (const char* f : {"changelog.Debian.gz", "a.txt", "sub/A.TXT", "caf\xC3\xA9.txt",
                        "new\nline.txt", "tab\t.txt",
                        "cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
                        "e.txt",
                        "\xE2\x82\xAC.txt"}) {
    write_text(dir / f, f);
  }
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> names;
    std::string err;
  };
  // Order decides who is renamed: the first file to claim a name keeps it and a later one gets
  // "~1", as the swapped pair shows. Accented letters that code page 437 has are kept and stored
  // as its bytes (0x90, 0x8A), while a blank, a control byte or the euro sign becomes '_'. A mere
  // change to upper case isn't reported.
  const Case cases[] = {
      {{"changelog.Debian.gz", "a.txt", "sub/A.TXT"},
       {"CHANGE~1.GZ", "A.TXT", "A~1.TXT"},
       "changelog.Debian.gz -> CHANGE~1.GZ\nsub/A.TXT -> A~1.TXT\n"},
      {{"-q", "changelog.Debian.gz", "a.txt", "sub/A.TXT"},
       {"CHANGE~1.GZ", "A.TXT", "A~1.TXT"},
       ""},
      {{"sub/A.TXT", "a.txt"}, {"A.TXT", "A~1.TXT"}, "a.txt -> A~1.TXT\n"},
      {{"caf\xC3\xA9.txt",
        "cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
        "e.txt",
        "\xE2\x82\xAC.txt"},
       {"CAF\x90.TXT",
        "CR\x8A"
        "ME_~1.TXT",
        "_.TXT"},
       "cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
       "e.txt -> CR\xC3\xA8ME_~1.TXT\n\xE2\x82\xAC.txt -> _.TXT\n"},
      {{"--strict-names", "a.txt", "caf\xC3\xA9.txt"}, {"A.TXT", "CAF\x90.TXT"}, ""},
      // A control byte of a file's name shows as an escape: the line stays one.
      {{"new\nline.txt", "tab\t.txt"},
       {"NEW_LINE.TXT", "TAB_.TXT"},
       "new\\nline.txt -> NEW_LINE.TXT\ntab\\t.txt -> TAB_.TXT\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args = {"create", "--raw", "out"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The UTF-8 locale is set so that the messages show accented names as UTF-8, whatever locale
    // the tests run under.
    const RunResult r = run(dir.path(), args, SFXBUILD_PATH, 0, "", {"LC_ALL=C.UTF-8"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(read_raw(read_bytes(dir / "out")).names, c.names);
  }
}

TEST(SfxbuildNames, DirectoryRecordsHoldOnlyPathsBelowTheCurrentDirectory) {
  TempDir dir;
  for (const char* f : {"work/sub/a.txt", "work/sub/deeper/b.txt", "work/c.txt", "outside/d.txt",
                        "outside/e.txt"}) {
    write_text(dir / f, "x");
  }
  // An absolute path would reveal the temporary folder's name if it were stored, which the
  // searches at the end look for.
  const std::string absolute = (dir / "outside/e.txt").string();
  const RunResult r =
      run(dir / "work", {"create", "--raw", "-q", "out", "sub/a.txt", "./sub/./deeper//b.txt",
                         "sub/../c.txt", "../outside/d.txt", absolute, "sub/deeper/../a.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes archive = read_bytes(dir / "work/out");
  const RawView v = read_raw(archive);
  ASSERT_TRUE(v.well_formed);
  // Each member has a record, with an empty text when there is no folder to keep.
  // "./sub/./deeper//b.txt" reduces to "sub\deeper\", "sub/../c.txt" to nothing, and
  // "sub/deeper/../a.txt" to "sub\". Members 4 and 5 lie outside the current directory, so theirs
  // are empty.
  const std::map<uint16_t, std::string> expected = {
      {1, "sub\\"}, {2, "sub\\deeper\\"}, {3, ""}, {4, ""}, {5, ""}, {6, "sub\\"}};
  EXPECT_EQ(v.directories, expected);
  // The search covers the whole archive and not just the records, so a path that slipped into any
  // other field would be found too.
  const std::string bytes(archive.begin(), archive.end());
  EXPECT_EQ(bytes.find((dir / "outside").string()), std::string::npos);
  EXPECT_EQ(bytes.find("outside"), std::string::npos);
}

TEST(SfxbuildNames, RecursivePacksTheRegularFilesBelowInByteOrder) {
  TempDir dir;
  write_text(dir / "d/b.txt", "b");
  write_text(dir / "d/.dot", "dot");
  write_text(dir / "d/A/z.txt", "z");
  write_text(dir / "d/a-b.txt", "ab");
  write_text(dir / "target.txt", "linked");
  // The target is relative to the folder that holds the link, hence the "../" although the link is
  // made from outside.
  fs::create_symlink("../target.txt", dir / "d/link-file");
  // Were this link followed, z.txt would be packed a second time under another name.
  fs::create_directory_symlink("A", dir / "d/link-dir");
  fs::create_symlink("nowhere", dir / "d/dangling");
  ASSERT_EQ(::mkfifo((dir / "d/fifo").c_str(), 0644), 0);

  // Skipped entries are reported in byte order as well: dangling, fifo, link-dir. The warnings
  // appear even with -q, which silences just the renames, as the second run shows.
  const char* const warnings =
      "sfxbuild: warning: d/dangling: a symbolic link to nothing, skipped\n"
      "sfxbuild: warning: d/fifo: a FIFO, skipped\n"
      "sfxbuild: warning: d/link-dir: a symbolic link to a directory, not entered\n";
  RunResult r = run(dir.path(), {"create", "--raw", "-r", "d/out", "d", "target.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, std::string(warnings) +
                       "d/.dot -> _DOT\n"
                       "d/link-file -> LINK-F~1\n");
  // The entries sort as '.', 'A', 'a', 'b', 'l', and the contents of a folder take the folder's
  // place, so Z.TXT comes second. The link to a file is packed under the link's name, shortened as
  // it has nine characters. Its target is also given by itself and becomes a member of its own.
  const std::vector<std::string> names = {"_DOT",  "Z.TXT",    "A-B.TXT",
                                          "B.TXT", "LINK-F~1", "TARGET.TXT"};
  EXPECT_EQ(read_raw(read_bytes(dir / "d/out")).names, names);

  // Again, with the output inside the directory: it is left out.
  r = run(dir.path(), {"create", "--raw", "-rq", "d/out", "d", "target.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            std::string(warnings) + "sfxbuild: warning: d/out: the output itself, skipped\n");
  // The names equal those of the first run, so leaving out the output changes nothing else.
  EXPECT_EQ(read_raw(read_bytes(dir / "d/out")).names, names);
}

// ---- comments ----

TEST(SfxbuildComments, StoredInCodePage437) {
  TempDir dir;
  write_text(dir / "a.txt", "a");
  write_text(dir / "sub/x.txt", "x");
  // The file starts with a UTF-8 byte order mark and ends with a DOS line end. The mark must go,
  // as code page 437 has no place for it, while the line end stays part of the comment.
  write_text(dir / "bom.txt",
             "\xEF\xBB\xBF"
             "Gr\xC3\xBC\xC3\x9F"
             "e\r\n");
  struct Case {
    std::vector<std::string> args;
    std::map<uint16_t, std::string> comments;
  };
  // Index 0 is the archive's comment and members count from 1. The umlaut, sharp s, half and block
  // become 0x81, 0xE1, 0xAB and 0xDB. With --lossy a character that has no such byte becomes '?'.
  // The last case names members by path and in mixed case, and gives them in the opposite order to
  // the files.
  const Case cases[] = {
      {{"--comment",
        "Gr\xC3\xBC\xC3\x9F"
        "e \xC2\xBD \xE2\x96\x88"},
       {{0,
         "Gr\x81\xE1"
         "e \xAB \xDB"}}},
      {{"--comment-file", "bom.txt"},
       {{0,
         "Gr\x81\xE1"
         "e\r\n"}}},
      {{"--lossy", "--comment", "5 \xE2\x82\xAC", "--member-comment", "a.txt=\xE2\x98\xBA!"},
       {{0, "5 ?"}, {1, "?!"}}},
      {{"--member-comment", "sub/x.txt=by path", "--member-comment", "a.TXT=\xC3\xA9"},
       {{1, "\x82"}, {2, "by path"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    std::vector<std::string> args = {"create", "--raw", "out", "a.txt", "sub/x.txt"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = run(dir.path(), args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_raw(read_bytes(dir / "out")).comments, c.comments);
  }
}

// ---- warnings ----

TEST(SfxbuildWarnings, DatesOutOfRangeAndDeviceNamesArePackedWithAWarning) {
  TempDir dir;
  // com10.txt is the counterexample: DOS reserves COM1 to COM9, so it must pass without a warning.
  // A reserved name counts with any extension, as con.txt and aux.c show.
  for (const char* f : {"old.txt", "late.txt", "con.txt", "LPT1", "aux.c", "nul", "com10.txt"}) {
    write_text(dir / f, f);
  }
  // The seven bits for the year reach from 1980 to 1980 + 127 = 2107, so one file lies below the
  // range and one above. Each is stored at the nearest end of it; the last possible time has
  // second 58 because of the two-second steps.
  set_mtime(dir / "old.txt", local_time(1975, 3, 4, 5, 6, 8));
  set_mtime(dir / "late.txt", local_time(2110, 1, 1, 0, 0, 0));
  const RunResult r = run(dir.path(), {"create", "--raw", "out", "old.txt", "late.txt", "con.txt",
                                       "LPT1", "aux.c", "nul", "com10.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "sfxbuild: warning: old.txt: modified 1975-03-04 05:06:08, before 1980; stored as "
            "1980-01-01 00:00:00\n"
            "sfxbuild: warning: late.txt: modified 2110-01-01 00:00:00, after 2107; stored as "
            "2107-12-31 23:59:58\n"
            "sfxbuild: warning: con.txt: CON.TXT is a DOS device name; DOS cannot extract it\n"
            "sfxbuild: warning: LPT1: LPT1 is a DOS device name; DOS cannot extract it\n"
            "sfxbuild: warning: aux.c: AUX.C is a DOS device name; DOS cannot extract it\n"
            "sfxbuild: warning: nul: NUL is a DOS device name; DOS cannot extract it\n");
  const std::vector<std::string> names = {"OLD.TXT", "LATE.TXT", "CON.TXT",  "LPT1",
                                          "AUX.C",   "NUL",      "COM10.TXT"};
  EXPECT_EQ(read_raw(read_bytes(dir / "out")).names, names);
}

// ---- outputs ----

TEST(SfxbuildOutputs, AnOutputThatIsAnInputIsRefused) {
  TempDir dir;
  write_text(dir / "in.txt", "input");
  write_text(dir / "c.txt", "comment");
  write_bytes(dir / "stub", fake_stub());
  write_bytes(dir / "raw.bin", {0x1A, 0x00});
  // A hard link and a symbolic link have names that differ from the input, so comparing paths
  // wouldn't catch them. The refusal has to rest on the identity of the file.
  fs::create_hard_link(dir / "in.txt", dir / "hard");
  fs::create_symlink("in.txt", dir / "sym");
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // The comment file, the stub and the raw archive count as inputs just like the files to pack,
  // and the message names the input by the path it was given under.
  const Case cases[] = {
      {{"create", "in.txt", "in.txt"}, "in.txt: the same file as the input in.txt"},
      {{"create", "./in.txt", "c.txt", "in.txt"}, "./in.txt: the same file as the input in.txt"},
      {{"create", "hard", "in.txt"}, "hard: the same file as the input in.txt"},
      {{"create", "sym", "in.txt"}, "sym: the same file as the input in.txt"},
      {{"create", "c.txt", "in.txt", "--comment-file", "c.txt"},
       "the same file as the input c.txt"},
      {{"create", "stub", "in.txt", "--stub", "stub"}, "the same file as the input stub"},
      {{"wrap", "raw.bin", "-o", "raw.bin"}, "the same file as the input raw.bin"},
      {{"wrap", "raw.bin", "-o", "stub", "--stub", "stub"}, "the same file as the input stub"},
  };
  const std::set<std::string> before = listing(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const RunResult r = run(dir.path(), c.args);
    EXPECT_EQ(r.status, 1);
    expect_one_error_line(r, c.message);
    EXPECT_EQ(listing(dir.path()), before);
    // The listing compares names alone, so a file overwritten in place would go unnoticed there.
    // The contents are checked for that reason.
    EXPECT_EQ(slurp(dir / "in.txt"), "input");
    EXPECT_EQ(slurp(dir / "c.txt"), "comment");
    EXPECT_EQ(read_bytes(dir / "stub"), fake_stub());
    EXPECT_EQ(read_bytes(dir / "raw.bin"), Bytes({0x1A, 0x00}));
  }
}

// An existing OUTPUT is replaced only when it holds an archive (a program,
// a raw archive) or is empty, or with --force; create and wrap alike.
TEST(SfxbuildOutputs, AFileOfAnotherKindIsReplacedOnlyWithForce) {
  TempDir dir;
  write_text(dir / "A.TXT", "a");
  write_bytes(dir / "raw.bin", {0x1A, 0x00});
  // No stub is given, so this is a program with the built-in one, the kind of output that a second
  // run is expected to replace.
  ASSERT_EQ(run(dir.path(), {"create", "made.sfx", "A.TXT"}).status, 0);
  const Bytes program = read_bytes(dir / "made.sfx");
  struct Case {
    const char* what;
    std::string existing;  // "" an empty file; "fifo" a FIFO
    std::vector<std::string> args;
    bool replaced;
  };
  const std::string notes = "notes, not a program";
  // The braces make a string of two characters, the second a NUL. A plain literal would end at the
  // NUL and hold one.
  const std::string raw = {0x1A, 0x00};
  const std::string prog(program.begin(), program.end());
  // clang-format off
  const Case cases[] = {
      {"a text file", notes, {"create", "out", "A.TXT"}, false},
      {"a text file, --force", notes, {"create", "--force", "out", "A.TXT"}, true},
      {"a text file, wrap", notes, {"wrap", "raw.bin", "-o", "out"}, false},
      {"a text file, wrap --force", notes, {"wrap", "raw.bin", "-o", "out", "--force"}, true},
      {"a program", prog, {"create", "out", "A.TXT"}, true},
      {"a raw archive", raw, {"create", "--raw", "out", "A.TXT"}, true},
      {"a raw archive, wrap", raw, {"wrap", "raw.bin", "-o", "out"}, true},
      {"an empty file", "", {"create", "out", "A.TXT"}, true},
      {"a FIFO", "fifo", {"create", "out", "A.TXT"}, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without the output of the one before, which could be a FIFO that write_text
    // would block on.
    fs::remove(dir / "out");
    if (c.existing == "fifo") {
      ASSERT_EQ(::mkfifo((dir / "out").c_str(), 0644), 0);
    } else {
      write_text(dir / "out", c.existing);
    }
    const RunResult r = run(dir.path(), c.args);
    if (c.replaced) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(fs::is_regular_file(dir / "out"));
      // Every replacing case produces other bytes than it found. Even the program differs: it was
      // built as made.sfx and is built again as out, so its fallback name changes from MADE.SFX to
      // OUT.
      EXPECT_NE(slurp(dir / "out"), c.existing);
    } else {
      EXPECT_EQ(r.status, 1);
      expect_one_error_line(r, "out: exists and is ");
      EXPECT_NE(r.err.find("give --force to replace it"), std::string::npos) << r.err;
      // Reading the FIFO back would block, as nothing writes to it.
      if (c.existing != "fifo") {
        EXPECT_EQ(slurp(dir / "out"), c.existing);
      }
    }
  }
}

// Whether process `pid` has a file of `dir` open other than `input`: the
// output it is writing, named or not.
bool writing_output(pid_t pid, const fs::path& dir, const std::string& input) {
  std::error_code ec;
  // The process may end at any moment. With the error code, a /proc folder that is gone gives an
  // empty loop instead of an exception.
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string target = fs::read_symlink(fd.path(), ec).string();
    // A descriptor closed since it was listed gives an error and is passed over. The added slash
    // keeps a neighbouring folder with a longer name from matching. A file without a name still
    // shows a path in its folder, so it is seen too. The links hold resolved paths, so dir must be
    // free of symbolic links.
    if (!ec && target.starts_with(dir.string() + "/") && target != (dir / input).string()) {
      return true;
    }
  }
  return false;
}

// A signal while the output is written leaves either no output or the whole
// of it, and never a temporary file: SIGKILL included.
TEST(SfxbuildOutputs, ASignalDuringTheWriteLeavesNoPartialFile) {
  TempDir dir;
  // The largest member makes the write last as long as possible, which gives the polling below a
  // chance to see it.
  write_bytes(dir / "BIG.BIN", Bytes(max_member_size, 0x5A));
  // An undisturbed run gives the bytes that a finished output must have. It is deleted before the
  // listing is taken, so that just the inputs count as the state before.
  ASSERT_EQ(run(dir.path(), {"create", "--raw", "--method=2", "whole", "BIG.BIN"}).status, 0);
  const Bytes whole = read_bytes(dir / "whole");
  fs::remove(dir / "whole");
  const std::set<std::string> before = listing(dir.path());
  std::set<std::string> with_output = before;
  with_output.insert("out");
  for (const int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGKILL}) {
    SCOPED_TRACE("signal " + std::to_string(sig));
    bool hit = false;
    // The builder can finish between two looks at its descriptors, so a signal may need several
    // attempts. A run that ends unhit is still checked below, as a complete output.
    for (int attempt = 0; attempt < 20 && !hit; ++attempt) {
      fs::remove(dir / "out");
      const pid_t pid = ::fork();
      if (pid == 0) {
        // A failing child leaves with _exit, which skips the exit handlers and buffered output it
        // shares with the test process.
        if (::chdir(dir.path().c_str()) != 0) ::_exit(120);
        ::execl(SFXBUILD_PATH, SFXBUILD_PATH, "create", "--raw", "--method=2", "out", "BIG.BIN",
                static_cast<char*>(nullptr));
        ::_exit(122);
      }
      int wstatus = 0;
      // WNOHANG returns 0 while the child runs, so this looks at its descriptors again and again
      // until it is caught writing or has ended by itself.
      while (::waitpid(pid, &wstatus, WNOHANG) == 0) {
        if (writing_output(pid, dir.path(), "BIG.BIN")) {
          ::kill(pid, sig);
          hit = true;
          ::waitpid(pid, &wstatus, 0);
          break;
        }
      }
      // The child has been waited for on both ways out of the loop, so the folder no longer
      // changes while it is listed.
      const std::set<std::string> after = listing(dir.path());
      if (after == with_output) {
        EXPECT_EQ(read_bytes(dir / "out"), whole);
      } else {
        EXPECT_EQ(after, before);
      }
    }
    // Without this the test could pass although no signal ever arrived during a write.
    EXPECT_TRUE(hit) << "the output was never seen open";
  }
}

// ---- the progress display ----

// Runs sfxbuild with its standard error on a terminal and returns what the
// terminal showed.
std::string run_on_terminal(const fs::path& cwd, const std::vector<std::string>& args,
                            const char* delay_ms) {
  int master = -1;
  int slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "no terminal";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(slave, 2);
    ::close(master);
    // Standard output goes to the null device, so that what the terminal receives is standard
    // error alone.
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    if (::chdir(cwd.c_str()) != 0) ::_exit(120);
    // Clearing the variable matters as much as setting it: the child inherits the environment, and
    // a value from outside would change the default delay being tested.
    if (delay_ms != nullptr)
      ::setenv("SFXBUILD_PROGRESS_DELAY_MS", delay_ms, 1);
    else
      ::unsetenv("SFXBUILD_PROGRESS_DELAY_MS");
    testing::exec_program(SFXBUILD_PATH, args);
  }
  ::close(slave);
  std::string seen;
  char buf[4096];
  // The parent has closed its own copy of the slave side, or this loop would wait forever after
  // the child's end. Reading comes before waiting because a child that filled the terminal's
  // buffer would otherwise block.
  for (;;) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the child has closed the terminal
    seen.append(buf, static_cast<size_t>(n));
  }
  ::close(master);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  // The callers compare the whole text, so this addition makes a failing run show up even where an
  // empty display is expected.
  if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) seen += "[failed]";
  return seen;
}

TEST(SfxbuildProgress, OneClearedLineOnATerminalOnly) {
  TempDir dir;
  write_text(dir / "A.TXT", std::string(3000, 'a'));
  write_text(dir / "sub/B.TXT", "b");
  const std::vector<std::string> args = {"create", "--raw", "out", "A.TXT", "sub/B.TXT"};

  const std::string shown = run_on_terminal(dir.path(), args, "0");
  // The files hold 3000 + 1 bytes, and 3001 / 1024 rounds to 2.9 KiB. The line is drawn when a
  // file starts, so it counts those already done.
  const std::string first = "\r0/2 files, 0 B of 2.9 KiB, packing A.TXT";
  const std::string second = "\r1/2 files, 2.9 KiB of 2.9 KiB, packing sub/B.TXT";
  // The second line is longer than the first and covers it without clearing. At the end, blanks
  // overwrite the second line, one for each character except its leading carriage return, and the
  // last return puts the cursor back at the start.
  EXPECT_EQ(shown, first + second + "\r" + std::string(second.size() - 1, ' ') + "\r");

  // Quiet, or done before the display's second: the terminal shows nothing.
  EXPECT_EQ(run_on_terminal(dir.path(), {"create", "-q", "--raw", "out", "A.TXT"}, "0"), "");
  EXPECT_EQ(run_on_terminal(dir.path(), args, nullptr), "");
  // Into a pipe it never shows.
  setenv("SFXBUILD_PROGRESS_DELAY_MS", "0", 1);
  const RunResult piped = run(dir.path(), args);
  // The variable was set in the test process itself so that the child inherits it; it is removed
  // so that later tests run with the default delay.
  unsetenv("SFXBUILD_PROGRESS_DELAY_MS");
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
}

TEST(SfxbuildProgress, TheLineFitsTheTerminal) {
  struct Case {
    std::string label;
    unsigned columns;
    std::string line;
  };
  // This part is 41 characters long, and a line may use one column less than the terminal has.
  // With 60 columns, 18 are left for the label: "..." and its last 15 characters. With 20, the
  // head itself is cut to 19.
  const std::string head = "3/10 files, 1.5 MiB of 20.0 MiB, packing ";
  const Case cases[] = {
      {"docs/a.txt", 80, head + "docs/a.txt"},
      {"very/long/path/to/the/file.txt", 60, head + "...to/the/file.txt"},
      {"d/\xC3\xA9t\xC3\xA9.txt", static_cast<unsigned>(head.size()) + 9, head + "...\xC3\xA9.txt"},
      {"x.txt", 20, head.substr(0, 19)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // 1536 * 1024 bytes are the 1.5 MiB of the expected text. The accented label has room for 8
    // columns, "..." and five characters, and the accented letter counts as one although it takes
    // two bytes.
    EXPECT_EQ(ProgressDisplay::line(3, 10, 1536 * 1024, 20 * 1024 * 1024, c.label, c.columns),
              c.line);
  }
}

// ---- help, version and the option syntax ----

TEST(SfxbuildHelp, HelpAndVersionGoToStandardOutput) {
  struct Case {
    std::vector<std::string> args;
    const char* first_line;
  };
  // Asking for help wins over an incomplete command: the line with --fallback names no file to
  // pack and still gets the help with status 0.
  const Case cases[] = {
      {{"--help"}, "Usage: sfxbuild COMMAND ARGUMENT... [OPTION]...\n"},
      {{"-h"}, "Usage: sfxbuild COMMAND ARGUMENT... [OPTION]...\n"},
      {{"help"}, "Usage: sfxbuild COMMAND ARGUMENT... [OPTION]...\n"},
      {{"create", "--help"}, "Usage: sfxbuild create OUTPUT FILE... [OPTION]...\n"},
      {{"create", "out", "--fallback", "x", "-h"}, "Usage: sfxbuild create OUTPUT FILE..."},
      {{"help", "create"}, "Usage: sfxbuild create OUTPUT FILE... [OPTION]...\n"},
      {{"wrap", "-h"}, "Usage: sfxbuild wrap ARCHIVE -o OUTPUT [OPTION]...\n"},
      {{"help", "list"}, "Usage: sfxbuild list FILE"},
      {{"test", "-h"}, "Usage: sfxbuild test FILE... [OPTION]...\n"},
      {{"extract", "--help"}, "Usage: sfxbuild extract FILE [OPTION]...\n"},
      {{"help", "--help"}, "Usage: sfxbuild help [COMMAND]\n"},
      {{"--version"}, "sfxbuild " SFX_VERSION "\n"},
      {{"list", "--version"}, "sfxbuild " SFX_VERSION "\n"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    const RunResult r = run(dir.path(), c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Only the start is compared, as the help goes on behind its usage line.
    EXPECT_EQ(r.out.rfind(c.first_line, 0), 0u) << r.out;
  }
  EXPECT_EQ(run(dir.path(), {"help", "create"}).out, run(dir.path(), {"create", "--help"}).out);

  // The sizes come from the stub files themselves, so a builder that carries an outdated stub of
  // another size fails here. The other systems are listed just when the build includes their
  // stubs.
  std::string stubs =
      "built-in stub: linux, " + std::to_string(fs::file_size(SFXSTUB_RELEASE_PATH)) + " bytes\n";
#ifdef SFX_EMBEDDED_WINDOWS_STUB
  stubs +=
      "built-in stub: windows, " + std::to_string(fs::file_size(SFXSTUB_WINDOWS_PATH)) + " bytes\n";
#endif
#ifdef SFX_EMBEDDED_DOS_STUB
  stubs += "built-in stub: dos, " + std::to_string(fs::file_size(SFXSTUB_DOS_PATH)) + " bytes\n";
#endif
  EXPECT_EQ(run(dir.path(), {"--version"}).out, "sfxbuild " SFX_VERSION "\n" + stubs);

  // The whole help: every command and the format's limits.
  const std::string all = run(dir.path(), {"--help"}).out;
  for (const char* part :
       {"sfxbuild create OUTPUT FILE...", "sfxbuild wrap ARCHIVE -o OUTPUT", "sfxbuild list FILE",
        "sfxbuild test FILE...", "sfxbuild extract FILE", "sfxbuild help [COMMAND]", "8.3 names",
        "every member into one directory", "at most 30,081,023 bytes",
        "No permission bits or owners", "changelog.Debian.gz -> CHANGE~1.GZ"}) {
    EXPECT_NE(all.find(part), std::string::npos) << part;
  }
  for (const std::string& line : lines_of(all)) EXPECT_LE(line.size(), 79u) << line;
  // Searching from both ends must find the same place, so the heading appears once. Equal results
  // would also come from a text without it; TheExamplesRun requires that it is there.
  EXPECT_EQ(all.rfind("\nExamples:\n"), all.find("\nExamples:\n"));

  const RunResult none = run(dir.path(), {});
  EXPECT_EQ(none.status, 2);
  expect_one_error_line(none, "--help");
}

// The help ends with examples of the three jobs, and each runs: a program
// for each system (one without its built-in stub is refused), list, extract.
TEST(SfxbuildHelp, TheExamplesRun) {
  TempDir dir;
  write_text(dir / "docs/README.TXT", "read me\r\n");
  write_text(dir / "docs/html/index.html", "<p>index</p>\n");
  const std::string help = run(dir.path(), {"--help"}).out;
  const std::string version = run(dir.path(), {"--version"}).out;
  const size_t at = help.find("\nExamples:\n");
  ASSERT_NE(at, std::string::npos);
  std::vector<std::string> jobs;
  for (const std::string& line : lines_of(help.substr(at + 1))) {
    // The prefix is 4 blanks and 9 characters of "sfxbuild ", and the 13 used below skips exactly
    // that. Other lines between the examples are passed over.
    if (line.rfind("    sfxbuild ", 0) != 0) continue;
    std::vector<std::string> args;
    std::istringstream words(line.substr(13));
    // The words are split at blanks without a shell, so an example that needs quotes or wildcards
    // wouldn't run as shown.
    for (std::string w; words >> w;) args.push_back(w);
    jobs.push_back(args[0]);
    const auto target = std::find(args.begin(), args.end(), "--target");
    // An example without --target uses the builder's default stub. With it, the system must appear
    // in the --version text, as in "built-in stub: windows,"; the comma ends the name. The word
    // behind --target is read without a check, so the help must give one.
    const bool built_in = target == args.end() ||
                          version.find("built-in stub: " + target[1] + ",") != std::string::npos;
    // The examples run in the order shown and in one folder, so list and extract find what the
    // create examples before them made.
    const RunResult r = run(dir.path(), args);
    EXPECT_EQ(r.status, built_in ? 0 : 1) << line << "\n" << r.err;
  }
  EXPECT_EQ(jobs, (std::vector<std::string>{"create", "create", "create", "list", "extract"}));
  EXPECT_TRUE(fs::exists(dir / "setup.sfx"));
  // The folders come back from the directory records in their own spelling, while the file has its
  // 8.3 name, with "html" cut to three letters.
  EXPECT_EQ(slurp(dir / "unpacked/docs/html/INDEX.HTM"), "<p>index</p>\n");
  EXPECT_EQ(help.substr(help.size() - 1), "\n");
}

// Every option that a command's help shows is one that its parser takes,
// and the parser takes no option its help does not show.
TEST(SfxbuildHelp, ShowsExactlyTheOptionsTheParserTakes) {
  TempDir dir;
  for (const char* command : {"create", "wrap", "list", "test", "extract", "help", "completion"}) {
    SCOPED_TRACE(command);
    const std::set<std::string> shown = options_in_help(run(dir.path(), {command, "--help"}).out);
    for (const char* option : {"--help", "-h", "--version"}) {
      EXPECT_EQ(shown.count(option), 1u) << option;
    }
    for (const std::string& option : shown) {
      // The command may well fail here for want of a file or a value. What counts is that the
      // parser knew the option.
      const RunResult r = run(dir.path(), {command, option});
      EXPECT_EQ(r.err.find("unknown option"), std::string::npos) << option << ": " << r.err;
    }
    // Options of the various commands, tried on those that don't show them. A new option belongs
    // in this list if the other commands should be seen to refuse it.
    for (const char* option :
         {"--raw", "-r", "-q", "--output", "-o", "-d", "-n", "--offset", "--stub", "--lossy"}) {
      if (shown.count(option) != 0) continue;
      // The extra word could serve as a value, so a parser that did know the option would not stop
      // at a lacking one and would show itself here.
      const RunResult r = run(dir.path(), {command, option, "x"});
      EXPECT_EQ(r.status, 2) << option;
      EXPECT_NE(r.err.find("unknown option '" + std::string(option) + "'"), std::string::npos)
          << option << ": " << r.err;
    }
  }
}

TEST(SfxbuildOptions, GnuFormsGiveTheSameResult) {
  TempDir dir;
  write_text(dir / "A.TXT", "aaaa");
  write_text(dir / "B.TXT", "bbbb");
  write_text(dir / "d/C.TXT", "cccc");
  write_text(dir / "-x.txt", "dash");
  write_bytes(dir / "raw.bin", {0x1A, 0x00});
  struct Group {
    std::vector<std::vector<std::string>> forms;  // the output is always "o"
  };
  // The forms in a group must give identical bytes. Flags may be joined ("-rq"), a value may
  // follow its short option directly ("-oo" is -o with the value "o"), and options may stand
  // between the files. Behind "--" every word is an operand, which lets "-x.txt" be a file and can
  // cover the output as well.
  const Group groups[] = {
      {{{"create", "o", "A.TXT", "B.TXT", "--raw", "--method", "2", "-q"},
        {"create", "--raw", "--method=2", "-q", "o", "A.TXT", "B.TXT"},
        {"create", "-q", "o", "--method", "2", "A.TXT", "--raw", "B.TXT"},
        {"create", "o", "A.TXT", "--quiet", "--raw", "--method=2", "--", "B.TXT"}}},
      {{{"create", "-rq", "o", "d", "--raw"},
        {"create", "-r", "-q", "o", "d", "--raw"},
        {"create", "--recursive", "--quiet", "--raw", "o", "d"}}},
      {{{"create", "--raw", "o", "--", "-x.txt"}, {"create", "--raw", "--", "o", "-x.txt"}}},
      {{{"wrap", "raw.bin", "-o", "o"},
        {"wrap", "-oo", "raw.bin"},
        {"wrap", "--output=o", "raw.bin"},
        {"wrap", "raw.bin", "--output", "o"}}},
  };
  for (const Group& g : groups) {
    Bytes first;
    for (const std::vector<std::string>& form : g.forms) {
      // The trace uses the first three words, so each form needs at least that many.
      SCOPED_TRACE(form[0] + " " + form[1] + " " + form[2]);
      // Each form has to write the file itself; otherwise the output of the previous form could be
      // compared instead.
      fs::remove(dir / "o");
      const RunResult r = run(dir.path(), form);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      const Bytes out = read_bytes(dir / "o");
      // The first form of a group sets the reference. An archive has at least its end marker, so
      // an empty value can only mean that none is set yet.
      if (first.empty()) first = out;
      EXPECT_EQ(out, first);
    }
  }
  // The member after "--" is the file named like an option.
  fs::remove(dir / "o");
  ASSERT_EQ(run(dir.path(), {"create", "--raw", "o", "--", "-x.txt"}).status, 0);
  EXPECT_EQ(read_raw(read_bytes(dir / "o")).names, std::vector<std::string>{"-X.TXT"});
}

}  // namespace
}  // namespace sfx
