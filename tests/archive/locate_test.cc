// The archive finder's search over files in memory: no header walked twice,
// the limit on header reads, and a failed read told with the file's reason.
// Finding the archive in each kind of file is tested through sfxbuild list
// (tests/sfxbuild/sfxbuild_read_test.cc).
#include "archive/locate.h"

#include <gtest/gtest.h>

#include <string>

#include "archive/failing_file.h"
#include "archive_fixture.h"

namespace sfx {
namespace {

using testing::append;
using testing::Bytes;
using testing::member_bytes;

// Members that chain but never reach an end marker, behind two bytes that
// are no header: every 0x1A is a candidate, and each walk would go on to the
// last member. Positions found leading nowhere are not walked again.
TEST(Locate, TheSearchWalksNoHeaderTwiceAndGivesUpWhenTold) {
  Bytes file = {'M', 'Z'};
  constexpr int members = 3000;
  for (int i = 0; i < members; ++i) append(file, member_bytes(testing::stored("A.TXT", "x")));
  MemoryFile cut(file);
  std::string error;

  ArchiveLocation at;
  SearchReport report;
  EXPECT_FALSE(locate_archive(cut, &at, &error, {}, &report));
  EXPECT_EQ(error, "no archive found");
  EXPECT_FALSE(report.gave_up);
  EXPECT_EQ(report.steps, uint64_t{members});  // the first walk; every later one stops at once

  SearchLimits tight;
  tight.max_steps = 100;
  EXPECT_FALSE(locate_archive(cut, &at, &error, tight, &report));
  EXPECT_TRUE(report.gave_up);
  EXPECT_EQ(error,
            "no archive found (the search gave up after 100 header reads; --offset names the "
            "start)");

  // The same with an end marker behind: the first candidate chains.
  append(file, testing::end_marker());
  MemoryFile whole(file);
  ASSERT_TRUE(locate_archive(whole, &at, &error, {}, &report)) << error;
  EXPECT_EQ(at.offset, 2u);
  EXPECT_EQ(at.found_by, FoundBy::search);
}

// A read that fails, at the first header or further on in the scan, ends
// the search with the file's reason.
TEST(Locate, AFailedReadEndsTheSearchWithItsReason) {
  Bytes file(100000, 'x');
  append(file, testing::archive_of({testing::stored("A.TXT", "abc")}));
  for (const uint64_t fail_from : {uint64_t{10}, uint64_t{70000}}) {
    SCOPED_TRACE(fail_from);
    testing::FailingFile failing(file, fail_from);
    ArchiveLocation at;
    std::string error;
    EXPECT_FALSE(locate_archive(failing, &at, &error));
    EXPECT_EQ(error, std::string("read error: ") + testing::FailingFile::reason);
  }
}

}  // namespace
}  // namespace sfx
