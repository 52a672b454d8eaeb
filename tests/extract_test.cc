// Extracting one member: the method check, the overwrite question, create
// outcomes, the time stamp, deletion on failure, the safety refusals, and
// the driver's chunking, flushing, CRC check and progress bar.
#include "extract/extract.h"

#include <gtest/gtest.h>

#include "archive_fixture.h"
#include "frame/console.h"

namespace sfx {
namespace {

using testing::archive_of;
using testing::Bytes;
using testing::FakeRun;
using testing::finished_line;
using testing::MemberSpec;
using testing::stored;

// Ten backspaces bring the cursor back to the first shaded cell, so the filled cells printed later
// overprint the empty bar instead of following it.
const std::string bar_start = std::string(10, '\xB0') + std::string(10, '\b');

TEST(ExtractMember, UnsupportedMethodIsReportedAndSkipped) {
  MemberSpec odd = stored("ODD.DAT", "zz");
  // Only the method in the header changes. The two data bytes still have to be stepped over for
  // B.TXT to be found, and a skipped method leaves the run's status at 0.
  odd.method = 4;
  FakeRun run(archive_of({odd, stored("B.TXT", "beta")}));
  EXPECT_EQ(run.run(), 0);
  EXPECT_EQ(run.host.console, "compression type 4 not supported.\r\n" + finished_line("B.TXT"));
  EXPECT_FALSE(run.host.files.count("ODD.DAT"));
}

// The file on disk holds "old" and the member "new", so the final contents tell which one
// survived. Keys that are no answer are echoed and the question goes on waiting: in "x7n" only the
// n settles it. Input that ends without an answer counts as no, and the line is still finished.
// Declining is no failure, so each case returns 0.
TEST(ExtractMember, OverwriteQuestion) {
  const struct {
    const char* what;
    std::string tail;
    std::string keys;
    bool hidden;
    std::string console;
    std::string result;
  } cases[] = {
      {"answer no", "", "x7n", false, "A.TXT exists.  Overwrite it? [Y/N]:x7n\r\n", "old"},
      {"answer yes", "", "y", false,
       "A.TXT exists.  Overwrite it? [Y/N]:y\r\n" + finished_line("A.TXT"), "new"},
      {"input ends", "", "", false, "A.TXT exists.  Overwrite it? [Y/N]:\r\n", "old"},
      {"/W replaces without asking", "/W", "", false, finished_line("A.TXT"), "new"},
      {"a hidden file counts", "", "n", true, "A.TXT exists.  Overwrite it? [Y/N]:n\r\n", "old"},
      {"with a prefix the full path is shown", "OUT", "n", false,
       "OUT\\A.TXT exists.  Overwrite it? [Y/N]:n\r\n", "old"},
  };
  for (const auto& c : cases) {
    FakeRun run(archive_of({stored("A.TXT", "new")}), c.tail);
    // A tail of "OUT" is a path prefix and moves the output, while "/W" is a switch and leaves the
    // name as it is.
    const std::string name = c.tail == "OUT" ? "OUT\\A.TXT" : "A.TXT";
    run.host.files[name].data = testing::bytes_of("old");
    run.host.files[name].hidden = c.hidden;
    run.host.keys = c.keys;
    EXPECT_EQ(run.run(), 0) << c.what;
    EXPECT_EQ(run.host.console, c.console) << c.what;
    EXPECT_EQ(*run.host.contents(name), c.result) << c.what;
  }
}

TEST(ExtractMember, DirectoryOfTheSameNameIsNoExistingFile) {
  FakeRun run(archive_of({stored("A.TXT", "new")}));
  run.host.files["A.TXT"].directory = true;
  run.run();
  // No question; the create fails on the directory with access denied.
  EXPECT_EQ(run.host.console, "Could not open A.TXT\r\n");
  // A create refused with access denied costs only this member; it does not raise the status.
  EXPECT_EQ(run.status, 0);
}

// Answering yes does not lift the read-only attribute: the create still fails, the old contents
// stay, and the loop goes on to B.TXT with status 0.
TEST(ExtractMember, ReadOnlyFileAnsweredYes) {
  FakeRun run(archive_of({stored("A.TXT", "new"), stored("B.TXT", "b")}));
  run.host.files["A.TXT"].data = testing::bytes_of("old");
  run.host.files["A.TXT"].read_only = true;
  run.host.keys = "y";
  EXPECT_EQ(run.run(), 0);
  EXPECT_EQ(run.host.console, "A.TXT exists.  Overwrite it? [Y/N]:y\r\nCould not open A.TXT\r\n" +
                                  finished_line("B.TXT"));
  EXPECT_EQ(*run.host.contents("A.TXT"), "old");
}

TEST(ExtractMember, CreateFailureWithAHighCodeEndsTheLoop) {
  FakeRun run(archive_of({stored("A.TXT", "a"), stored("B.TXT", "b")}));
  // Unlike access denied, this code ends the whole run: status 7, a message without the file name,
  // and B.TXT is never created.
  run.host.create_faults["A.TXT"] = dos_error::invalid_drive;
  EXPECT_EQ(run.run(), 7);
  EXPECT_EQ(run.host.console, "Invalid drive\r\n");
  EXPECT_FALSE(run.host.files.count("B.TXT"));
}

TEST(ExtractMember, DateAndTimeAreTheHeaders) {
  MemberSpec m = stored("A.TXT", "abc");
  m.date = 0x3C8F;  // 2010-04-15
  // The seconds field holds 30, meaning 60 seconds, which no clock shows. The header's word must
  // therefore reach the file unchanged, not normalised to a valid time.
  m.time = 0x7BDE;  // 15:30:60/2
  FakeRun run(archive_of({m}));
  run.run();
  const auto& f = run.host.files["A.TXT"];
  EXPECT_TRUE(f.time_set);
  EXPECT_EQ(f.date, 0x3C8F);
  EXPECT_EQ(f.time, 0x7BDE);
}

// The mismatch shows only once the data has been written and the bar is full, so the old contents
// are already lost when the file is deleted. The run goes on with the next member but ends with
// status 1.
TEST(ExtractMember, CrcMismatchDeletesTheFile) {
  MemberSpec m = stored("A.TXT", "abc");
  m.crc = 0x1234;
  FakeRun run(archive_of({m, stored("B.TXT", "b")}));
  run.host.files["A.TXT"].data = testing::bytes_of("old");
  run.host.keys = "y";
  EXPECT_EQ(run.run(), 1);
  // The ten backspaces after the full bar put the cursor at its start, so the error message
  // overprints it.
  EXPECT_EQ(run.host.console, "A.TXT exists.  Overwrite it? [Y/N]:y\r\nExpanding A.TXT " + bar_start +
                                  std::string(10, '\xDB') + std::string(10, '\b') +
                                  "CRC mismatch, file damaged.\r\n" + finished_line("B.TXT"));
  EXPECT_FALSE(run.host.files.count("A.TXT"));  // the old file is gone too
  EXPECT_EQ(*run.host.contents("B.TXT"), "b");
}

TEST(ExtractMember, UnsafeNamesAreRefused) {
  // The last name is joined from two literals because "\x01B" in one literal would be read as the
  // single character 0x1B.
  const std::string names[] = {"", ".", "..", "A/B", "A\\B", "C:X", "*.*", "A?", std::string("A\x01") + "B"};
  for (const std::string& name : names) {
    FakeRun run(archive_of({stored(name, "x"), stored("OK.TXT", "ok")}));
    EXPECT_EQ(run.run(), 1) << name;
    std::string shown = name;
    // The console shows control characters as question marks, so the expected text needs the same
    // replacement.
    for (char& c : shown)
      if (static_cast<uint8_t>(c) < 0x20) c = '?';
    EXPECT_EQ(run.host.console, "Skipped " + shown + ": unsafe name, not extracted.\r\n" +
                                    finished_line("OK.TXT"))
        << name;
    EXPECT_EQ(run.host.files.size(), 2u) << name;  // the program and OK.TXT
  }
}

TEST(ExtractMember, NameWithoutNulIsReadOnlyToTheFieldsEnd) {
  MemberSpec m = stored("ABCDEFGHIJKLM", "x");  // 13 bytes, no NUL
  FakeRun run(archive_of({m}));
  EXPECT_EQ(run.run(), 0);
  EXPECT_TRUE(run.host.files.count("ABCDEFGHIJKLM"));
}

TEST(ExtractMember, OutputPathLongerThanItsBufferIsRefused) {
  // With the backslash, LONGNAME.TXT makes 70 + 1 + 12 = 83 characters and is refused, while A.B
  // makes 74 and still fits. The length is judged for each member, not for the prefix alone.
  const std::string prefix(70, 'P');
  FakeRun run(archive_of({stored("LONGNAME.TXT", "x"), stored("A.B", "y")}), prefix);
  EXPECT_EQ(run.run(), 1);
  EXPECT_EQ(run.host.console, "Skipped LONGNAME.TXT: output path too long, not extracted.\r\n" +
                                  finished_line("A.B"));
  EXPECT_TRUE(run.host.files.count(prefix + "\\A.B"));
}

TEST(ExtractMember, TheProgramFileIsNeverReplaced) {
  // /W turns the overwrite question off, so the refusal has to come from a check of its own.
  FakeRun run(archive_of({stored("SFX.EXE", "x")}), "/W");
  EXPECT_EQ(run.run(), 1);
  EXPECT_EQ(run.host.console, "Skipped SFX.EXE: would replace this program, not extracted.\r\n");
  // An unchanged size shows the program was not truncated: the stub, the 29-byte member header,
  // the one data byte and four more bytes.
  EXPECT_EQ(run.host.files["SFX.EXE"].data.size(), testing::fake_stub_size + 29 + 1 + 2 + 2);
}

TEST(Driver, StoredMemberInChunksOfTheInputBuffer) {
  // 70000 does not fit in 16 bits; a size or count cut to 16 bits would come out as 4464.
  Bytes data(70000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  MemberSpec m;
  m.name = "BIG.BIN";
  m.stored = data;
  m.original = data;
  FakeRun run(archive_of({m}));
  // in_buf: (4846 / 2 ... ) -> 2048 paragraphs, 32768 bytes.
  run.host.free_paragraphs = 2514 + 4846;
  EXPECT_EQ(run.run(), 0);
  EXPECT_EQ(run.host.contents("BIG.BIN")->size(), 70000u);
  EXPECT_EQ(run.host.files["BIG.BIN"].data, data);
  // Chunks of 32768, 32768 and 4464 bytes, each written at once, then the empty final flush.
  EXPECT_EQ(run.host.write_calls, 4u);
}

// A size of 0 counts as complete, as in the first case of ProgressArithmetic, so the bar still
// fills and an empty file is created.
TEST(Driver, EmptyStoredMember) {
  FakeRun run(archive_of({stored("E.TXT", "")}));
  EXPECT_EQ(run.run(), 0);
  EXPECT_EQ(run.host.console, finished_line("E.TXT"));
  EXPECT_EQ(*run.host.contents("E.TXT"), "");
}

// A short write without an error code and a failed write differ only in their message. Both delete
// the partial file and end the run with 7, where a CRC mismatch lets the next member follow.
TEST(Driver, WriteFailuresDeleteTheFile) {
  const struct {
    const char* what;
    bool short_write;
    uint16_t error;
    std::string message;
  } cases[] = {
      {"disk full", true, 0, "Disk full or write error\r\n"},
      {"write error", false, dos_error::general_failure, "Disk Error\r\n"},
  };
  for (const auto& c : cases) {
    FakeRun run(archive_of({stored("A.TXT", "abcdef"), stored("B.TXT", "b")}));
    FakePlatform::Fault fault;
    fault.name = "A.TXT";
    // Offset 3 lies inside the six bytes of A.TXT.
    fault.at_offset = 3;
    fault.short_write = c.short_write;
    fault.error = c.error;
    run.host.write_faults.push_back(fault);
    EXPECT_EQ(run.run(), 7) << c.what;
    // The message directly follows the empty bar: no cell is drawn for data that was not written.
    EXPECT_EQ(run.host.console, "Expanding A.TXT " + bar_start + c.message) << c.what;
    EXPECT_FALSE(run.host.files.count("A.TXT")) << c.what;
    EXPECT_FALSE(run.host.files.count("B.TXT")) << c.what;
  }
}

TEST(Driver, ReadErrorInTheMemberData) {
  FakeRun run(archive_of({stored("A.TXT", "abcdef")}));
  FakePlatform::Fault fault;
  // Past the stub and the 29-byte header, this is the third data byte, the "c".
  fault.at_offset = testing::fake_stub_size + 29 + 2;
  fault.at_call = std::nullopt;
  run.host.read_faults.push_back(fault);
  // The scan pass never reads member data, so the error strikes in the driver.
  EXPECT_EQ(run.run(), 7);
  EXPECT_EQ(run.host.console, "Expanding A.TXT " + bar_start + "Disk Error\r\n");
  EXPECT_FALSE(run.host.files.count("A.TXT"));
}

// The cell count is done * 10 / total, rounded down and capped at 10: 99 of 100 gives 9.9 and
// draws 9. 0x7FFFFFFF is just under half of 0xFFFFFFFF, so it draws 4, not 5.
TEST(Driver, ProgressArithmetic) {
  const struct {
    uint32_t total;
    uint32_t done;
    uint16_t cells;
  } cases[] = {
      {0, 0, 10},          {100, 0, 0},       {100, 50, 5},
      {100, 99, 9},        {100, 100, 10},    {100, 250, 10},  // more than osize: full, no fault
      {100000, 60000, 6},  // both shifted right once: 300000 / 50000
      {0xFFFFFFFF, 0x7FFFFFFF, 4}, {0xFFFFFFFF, 0xFFFFFFFF, 10},
  };
  for (const auto& c : cases) {
    FakePlatform host;
    Stub stub(host);
    // show_progress reads this count and updates it to what is on the screen; starting from 0, the
    // console receives the full number of cells.
    uint16_t drawn = 0;
    show_progress(stub, drawn, 10, c.total, c.done);
    EXPECT_EQ(drawn, c.cells) << c.total << " " << c.done;
    EXPECT_EQ(host.console, std::string(c.cells, '\xDB'));
  }
  // The bar only adds the cells not drawn yet.
  FakePlatform host;
  Stub stub(host);
  uint16_t drawn = 3;
  // 5 of 10 calls for five cells; three are already drawn, so two are added.
  show_progress(stub, drawn, 10, 10, 5);
  EXPECT_EQ(host.console, std::string(2, '\xDB'));
}

}  // namespace
}  // namespace sfx
