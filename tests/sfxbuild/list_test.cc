// sfxbuild list run as a process: the listing on standard output, the
// readers' reports of damage on standard error in the order the stub meets
// them (the records' on its first walk, the members' on its second), and
// status 1 after any.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sfxbuild/archive_writer.h"
#include "test_files.h"

namespace sfx {
namespace {

using testing::Bytes;
using testing::RunResult;
using testing::TempDir;

// 2021-03-04 05:06:08 as DOS words.
constexpr uint16_t date_word = (2021 - 1980) << 9 | 3 << 5 | 4;
constexpr uint16_t time_word = 5 << 11 | 6 << 5 | 4;

// One member of each method, and method 4, which no table has. The data is
// never decoded by a listing, so it need not be valid.
ArchiveContents every_method() {
  ArchiveContents c;
  c.comment = "About all";
  const struct {
    const char* name;
    uint8_t method;
  } members[] = {{"S.TXT", 2}, {"R.TXT", 3},  {"U.TXT", 4}, {"LR.TXT", 8},
                 {"L.TXT", 9}, {"D.TXT", 10}, {"H.TXT", 11}};
  uint8_t size = 1;
  for (const auto& m : members) {
    ArchiveMember a;
    a.name = m.name;
    a.method = m.method;
    a.date = date_word;
    a.time = time_word;
    a.data.assign(size, 'x');
    a.osize = 10u * size;
    a.crc = static_cast<uint16_t>(0x1111 * size);
    ++size;
    c.members.push_back(a);
  }
  c.members[2].comment = "Odd one";
  return c;
}

const char every_method_listing[] =
    "Archive at offset 0 (start of file)\n"
    "Archive comment: About all\n"
    "Name          Method              Size     Packed  Date       Time      CRC\n"
    "S.TXT         2 stored              10          1  2021-03-04 05:06:08  1111\n"
    "R.TXT         3 run-length          20          2  2021-03-04 05:06:08  2222\n"
    "U.TXT         4 unknown             30          3  2021-03-04 05:06:08  3333\n"
    "  Comment: Odd one\n"
    "LR.TXT        8 lzw+rle             40          4  2021-03-04 05:06:08  4444\n"
    "L.TXT         9 lzw                 50          5  2021-03-04 05:06:08  5555\n"
    "D.TXT         10 dictionary         60          6  2021-03-04 05:06:08  6666\n"
    "H.TXT         11 history            70          7  2021-03-04 05:06:08  7777\n"
    "7 members, 280 bytes, 28 packed\n";

RunResult list_of(const Bytes& archive) {
  TempDir dir;
  testing::write_bytes(dir / "RAW.BIN", archive);
  return testing::run(dir.path(), {"list", "RAW.BIN"});
}

TEST(SfxbuildList, NamesEveryMethod) {
  Bytes archive;
  std::string error;
  ASSERT_TRUE(build_archive(every_method(), &archive, &error)) << error;
  const RunResult r = list_of(archive);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, every_method_listing);
  EXPECT_EQ(r.err, "");
}

TEST(SfxbuildList, DamageIsReportedOnStandardErrorOnly) {
  Bytes archive;
  std::string error;
  ASSERT_TRUE(build_archive(every_method(), &archive, &error)) << error;
  // Headers are 29 bytes and member k holds k bytes: the third header starts
  // at 29 + 1 + 29 + 2, the end marker at 7 * 29 + 28.
  const size_t third = 2 * 29 + 3, end_marker = 7 * 29 + 28;
  ASSERT_EQ(archive[third], 0x1A);
  ASSERT_EQ(archive[end_marker + 1], 0x00);
  // Garbage in front of the records (a 0x1A among it), then in front of the
  // third header: inserted from the back, so the offsets stay right.
  archive.insert(archive.begin() + end_marker + 2, {1, 0x1A, 3});
  archive.insert(archive.begin() + third, {'j', 'u', 'n', 'k', 0x1A, 0x1A});
  const RunResult r = list_of(archive);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, every_method_listing);
  EXPECT_EQ(r.err,
            "sfxbuild: RAW.BIN: warning: bad record behind the end marker\n"
            "sfxbuild: RAW.BIN: warning: skipped 3 bytes\n"
            "sfxbuild: RAW.BIN: warning: bad archive header\n"
            "sfxbuild: RAW.BIN: warning: skipped 6 bytes\n");
}

// Each member's folder as its record holds it, in a column of its own when
// any member has one; names pad by the characters they show as.
TEST(SfxbuildList, ShowsEachMembersFolder) {
  ArchiveContents c;
  for (const char* name : {"A.TXT",
                           "\x9a"
                           "BER.TXT",
                           "C.TXT"}) {
    ArchiveMember m;
    m.name = name;
    m.date = date_word;
    m.time = time_word;
    c.members.push_back(m);
  }
  c.members[0].directory = "docs\\";
  c.members[1].directory =
      "docs\\\x9a"
      "bung\\";
  Bytes archive;
  std::string error;
  ASSERT_TRUE(build_archive(c, &archive, &error)) << error;
  TempDir dir;
  testing::write_bytes(dir / "RAW.BIN", archive);
  const RunResult r =
      testing::run(dir.path(), {"list", "RAW.BIN"}, SFXBUILD_PATH, 0, "", {"LC_ALL=C.UTF-8"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Archive at offset 0 (start of file)\n"
            "Name          Method              Size     Packed  Date       Time      CRC   Folder\n"
            "A.TXT         2 stored               0          0  2021-03-04 05:06:08  0000  docs\\\n"
            "\xC3\x9C"
            "BER.TXT      2 stored               0          0  2021-03-04 05:06:08  0000  "
            "docs\\\xC3\x9C"
            "bung\\\n"
            "C.TXT         2 stored               0          0  2021-03-04 05:06:08  0000\n"
            "3 members, 0 bytes, 0 packed\n");
}

}  // namespace
}  // namespace sfx
