// Extended records and comments, seen through whole runs on the fake
// platform: where each comment shows, what holds comments back, damage.
#include "archive/ext_records.h"

#include <gtest/gtest.h>

#include "archive_fixture.h"

namespace sfx {
namespace {

using testing::append;
using testing::archive_of;
using testing::Bytes;
using testing::bytes_of;
using testing::comment;
using testing::FakeRun;
using testing::finished_line;
using testing::record;
using testing::records_end;
using testing::stored;

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) append(all, p);
  return all;
}

const std::string A = finished_line("A.TXT");
const std::string B = finished_line("B.TXT");
const std::string C = finished_line("C.TXT");
const std::string warning = "Warning!  Encountered bad archive header!\r\n";

TEST(Comments, WhereTheyShow) {
  const std::string long_text(3000, 'L');
  std::string with_nul(3000, 'N');
  with_nul[100] = '\0';
  const struct {
    const char* what;
    Bytes records;
    std::string console;
  } cases[] = {
      {"no records at all", {}, A + B + C},
      {"directory records only",
       join({record(2, 1, bytes_of("")), record(2, 2, bytes_of("DOCS\\")), record(2, 3, {}),
             records_end()}),
       A + B + C},
      {"archive comment and members 1 and 3",
       join({comment(0, "Archive"), comment(1, "First"), comment(3, "Third"), records_end()}),
       "Archive\r\nFirst\r\n" + A + B + "Third\r\n" + C},
      {"an empty comment", join({comment(2, ""), records_end()}), A + "\r\n" + B + C},
      {"a comment longer than in_buf in chunks", join({comment(1, long_text), records_end()}),
       long_text + "\r\n" + A + B + C},
      {"a NUL hides the rest of its chunk only", join({comment(1, with_nul), records_end()}),
       // in_buf is 1024 bytes: chunks of 1023; the NUL at 100 hides 101..1022.
       std::string(100, 'N') + std::string(3000 - 1023, 'N') + "\r\n" + A + B + C},
      {"two comments for one member hold back the rest",
       join({comment(1, "One"), comment(1, "Again"), comment(3, "Never"), records_end()}),
       "One\r\n" + A + B + C},
      {"comments out of order", join({comment(2, "Two"), comment(1, "One"), records_end()}),
       A + "Two\r\n" + B + C},
      {"other types are passed over by length",
       join({record(7, 0, bytes_of("zzzz")), comment(0, "Hello"), records_end()}),
       "Hello\r\n" + A + B + C},
      {"a comment cut by the end of the file",
       [] {
         Bytes r = comment(1, "Truncated");
         r.resize(r.size() - 4);
         return r;
       }(),
       "Trunc\r\n" + A + B + C},
      {"garbage before a record", join({Bytes{1, 2, 3, 4, 5}, comment(1, "One"), records_end()}),
       warning + "Skipped 5 bytes.\r\n" + "One\r\n" + A + B + C},
      {"garbage without any record", Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, warning + A + B + C},
      {"garbage read at a member's slot",
       join({comment(1, "One"), Bytes{1, 2, 3, 4, 5}, comment(2, "Two"), records_end()}),
       "One\r\n" + warning + "Skipped 5 bytes.\r\n" + A + "Two\r\n" + B + C},
      {"fewer than 8 bytes end the records quietly", Bytes{1, 2, 3}, A + B + C},
      {"a full type 0 record keeps its index pending",
       join({record(0, 2, bytes_of("xy")), comment(2, "Never")}), A + "xy\r\n" + B + C},
      {"another type reaching past the end of the file",
       [] {
         Bytes r = record(5, 0, bytes_of("abc"));
         r[4] = 0xFF;  // length far beyond the file
         return join({r, comment(1, "Never")});
       }(),
       A + B + C},
  };
  for (const auto& c : cases) {
    FakeRun run(
        archive_of({stored("A.TXT", "a"), stored("B.TXT", "b"), stored("C.TXT", "c")}, c.records));
    // Buffers of 1024 bytes each.
    run.host.free_paragraphs = 2514 + 878;
    // Damage among the records loses no member: the status stays 0.
    EXPECT_EQ(run.run(), 0) << c.what;
    EXPECT_EQ(run.host.console, c.console) << c.what;
  }
}

// Comment bytes are archive text: every byte shown goes through console_text,
// a NUL still ends its chunk's output.
TEST(Comments, AreArchiveText) {
  const std::string text = std::string("\x1B]0;t\x07\x9B\x7F") + '\0' + "hidden";
  FakeRun run(archive_of({stored("A.TXT", "a")}, join({comment(0, text), records_end()})));
  EXPECT_EQ(run.run(), 0);
  EXPECT_EQ(run.host.console, "\x1B]0;t\x07\x9B\x7F\r\n" + A);
  EXPECT_EQ(run.host.text, "\x1B]0;t\x07\x9B\x7F" + std::string("A.TXT"));
}

TEST(Comments, ReadErrorInsideACommentStopsAllLaterComments) {
  const Bytes records = join({comment(1, "Hello"), comment(2, "Never"), records_end()});
  FakeRun run(archive_of({stored("A.TXT", "a"), stored("B.TXT", "b")}, records));
  // Reads: the scan pass takes 4 (two headers, the end marker, the first
  // record), the loop takes A's header; the 6th is the first comment's text.
  FakePlatform::Fault fault;
  fault.at_call = 6;
  run.host.read_faults.push_back(fault);
  EXPECT_EQ(run.run(), 7);
  // No line end after the error; member 1 is still extracted, then the loop stops.
  EXPECT_EQ(run.host.console, "Disk Error\r\n" + A);
}

TEST(Comments, PendingIndexAfterTheLastRead) {
  FakePlatform host;
  host.files["F"].data = join({record(2, 1, {}), records_end()});
  Stub stub(host);
  stub.record_stream = static_cast<Handle>(host.open_read("F").value);
  EXPECT_FALSE(read_ext_record(stub));
  EXPECT_EQ(stub.current_record.index(), 0xFFFF);  // the two-byte end record
}

}  // namespace
}  // namespace sfx
