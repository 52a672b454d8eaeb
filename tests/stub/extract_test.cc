// Extracting one member: the method check, the overwrite question, create
// outcomes, the time stamp, commit on success and discard on failure, archive
// text through console_text, the safety refusals, and the driver's chunking,
// flushing, size and CRC checks and progress bar.
#include "stub/extract.h"

#include <gtest/gtest.h>

#include <numeric>

#include "archive_fixture.h"
#include "codecs/lzw/encoder.h"
#include "codecs/m10/encoder.h"
#include "codecs/m11/encoder.h"
#include "codecs/rle/encoder.h"
#include "stub/console.h"

namespace sfx {
namespace {

using testing::archive_of;
using testing::Bytes;
using testing::FakeRun;
using testing::finished_line;
using testing::MemberSpec;
using testing::stored;

const std::string bar_start = std::string(10, '\xB0') + std::string(10, '\b');

TEST(ExtractMember, UnsupportedMethodIsReportedAndSkipped) {
  MemberSpec odd = stored("ODD.DAT", "zz");
  odd.method = 4;
  FakeRun run(archive_of({odd, stored("B.TXT", "beta")}));
  EXPECT_EQ(run.run(), 1);  // a member not extracted
  EXPECT_EQ(run.host.console, "compression type 4 not supported.\r\n" + finished_line("B.TXT"));
  EXPECT_FALSE(run.host.files.count("ODD.DAT"));
}

TEST(ExtractMember, OverwriteQuestion) {
  const struct {
    const char* what;
    std::string tail;
    std::string keys;
    bool hidden;
    std::string console;
    std::string result;
    uint8_t status = 0;
  } cases[] = {
      {"answer no", "", "x7n", false, "A.TXT exists.  Overwrite it? [Y/N]:x7n\r\n", "old"},
      {"answer yes", "", "y", false,
       "A.TXT exists.  Overwrite it? [Y/N]:y\r\n" + finished_line("A.TXT"), "new"},
      {"input ends", "", "", false, "A.TXT exists.  Overwrite it? [Y/N]:N\r\n", "old", 1},
      {"/W replaces without asking", "/W", "", false, finished_line("A.TXT"), "new"},
      {"a hidden file counts", "", "n", true, "A.TXT exists.  Overwrite it? [Y/N]:n\r\n", "old"},
      {"with a prefix the full path is shown", "OUT", "n", false,
       "OUT\\A.TXT exists.  Overwrite it? [Y/N]:n\r\n", "old"},
  };
  for (const auto& c : cases) {
    FakeRun run(archive_of({stored("A.TXT", "new")}), c.tail);
    const std::string name = c.tail == "OUT" ? "OUT\\A.TXT" : "A.TXT";
    run.host.files[name].data = testing::bytes_of("old");
    run.host.files[name].hidden = c.hidden;
    run.host.keys = c.keys;
    EXPECT_EQ(run.run(), c.status) << c.what;
    EXPECT_EQ(run.host.console, c.console) << c.what;
    EXPECT_EQ(*run.host.contents(name), c.result) << c.what;
  }
}

// A file the host finds under another spelling of the member's name (case,
// a short name) is named in the question by the name it is kept under, as
// archive text; the member's own path comes first, as always.
TEST(ExtractMember, QuestionNamesTheFileFoundUnderAnotherName) {
  const struct {
    std::string member;
    std::string tail;
    std::string kept_as;
    std::string console;
  } cases[] = {
      {"A.TXT", "", "a.txt", "A.TXT exists (as a.txt).  Overwrite it? [Y/N]:n\r\n"},
      {"ALONGN~1.TXT", "OUT", "A long name.txt",
       "OUT\\ALONGN~1.TXT exists (as A long name.txt).  Overwrite it? [Y/N]:n\r\n"},
  };
  for (const auto& c : cases) {
    FakeRun run(archive_of({stored(c.member, "new")}), c.tail);
    const std::string path = c.tail.empty() ? c.member : c.tail + "\\" + c.member;
    run.host.files[path].data = testing::bytes_of("old");
    run.host.files[path].kept_as = c.kept_as;
    run.host.keys = "n";
    EXPECT_EQ(run.run(), 0) << c.member;
    EXPECT_EQ(run.host.console, c.console) << c.member;
    EXPECT_EQ(run.host.text, c.member + c.kept_as) << c.member;
    EXPECT_EQ(*run.host.contents(path), "old") << c.member;
  }
}

TEST(ExtractMember, DirectoryOfTheSameNameIsNoExistingFile) {
  FakeRun run(archive_of({stored("A.TXT", "new")}));
  run.host.files["A.TXT"].directory = true;
  run.run();
  // No question; the create fails on the directory with access denied.
  EXPECT_EQ(run.host.console, "Could not open A.TXT\r\n");
  EXPECT_EQ(run.status, 1);
}

TEST(ExtractMember, ReadOnlyFileAnsweredYes) {
  FakeRun run(archive_of({stored("A.TXT", "new"), stored("B.TXT", "b")}));
  run.host.files["A.TXT"].data = testing::bytes_of("old");
  run.host.files["A.TXT"].read_only = true;
  run.host.keys = "y";
  EXPECT_EQ(run.run(), 1);
  EXPECT_EQ(run.host.console, "A.TXT exists.  Overwrite it? [Y/N]:y\r\nCould not open A.TXT\r\n" +
                                  finished_line("B.TXT"));
  EXPECT_EQ(*run.host.contents("A.TXT"), "old");
}

TEST(ExtractMember, CreateFailureWithAHighCodeEndsTheLoop) {
  FakeRun run(archive_of({stored("A.TXT", "a"), stored("B.TXT", "b")}));
  run.host.create_faults["A.TXT"] = dos_error::invalid_drive;
  EXPECT_EQ(run.run(), 7);
  EXPECT_EQ(run.host.console, "Invalid drive\r\n");
  EXPECT_FALSE(run.host.files.count("B.TXT"));
}

TEST(ExtractMember, DateAndTimeAreTheHeaders) {
  MemberSpec m = stored("A.TXT", "abc");
  m.date = 0x3C8F;  // 2010-04-15
  m.time = 0x7BDE;  // 15:30:60/2
  FakeRun run(archive_of({m}));
  run.run();
  const auto& f = run.host.files["A.TXT"];
  EXPECT_TRUE(f.time_set);
  EXPECT_EQ(f.date, 0x3C8F);
  EXPECT_EQ(f.time, 0x7BDE);
}

TEST(ExtractMember, CrcMismatchKeepsTheOldFile) {
  MemberSpec m = stored("A.TXT", "abc");
  m.crc = 0x1234;
  FakeRun run(archive_of({m, stored("B.TXT", "b")}));
  run.host.files["A.TXT"].data = testing::bytes_of("old");
  run.host.files["A.TXT"].date = 0x1234;
  run.host.keys = "y";
  EXPECT_EQ(run.run(), 1);
  EXPECT_EQ(run.host.console, "A.TXT exists.  Overwrite it? [Y/N]:y\r\nExpanding A.TXT " +
                                  bar_start + std::string(10, '\xDB') + std::string(10, '\b') +
                                  "CRC mismatch, file damaged.\r\n" + finished_line("B.TXT"));
  EXPECT_EQ(*run.host.contents("A.TXT"), "old");
  EXPECT_EQ(run.host.files["A.TXT"].date, 0x1234);
  EXPECT_EQ(*run.host.contents("B.TXT"), "b");
  EXPECT_TRUE(run.host.temporary_files().empty());
}

// The output is stamped and committed only after a member succeeded, and
// discarded otherwise; the checks before it see the same name.
TEST(ExtractMember, CommitAfterSuccessDiscardAfterFailure) {
  MemberSpec bad = stored("B.TXT", "b");
  bad.crc = 0x1234;
  FakeRun run(archive_of({stored("A.TXT", "a"), bad}), "OUT");
  run.host.files["OUT\\B.TXT"].data = testing::bytes_of("old");
  run.host.keys = "y";
  EXPECT_EQ(run.run(), 1);
  EXPECT_EQ(
      run.host.calls,
      (std::vector<std::string>{
          "open_read SFX.EXE", "open_read SFX.EXE", "file_exists OUT\\A.TXT", "create OUT\\A.TXT",
          "set_file_time OUT\\A.TXT", "commit OUT\\A.TXT", "file_exists OUT\\B.TXT",
          "same_file OUT\\B.TXT", "create OUT\\B.TXT", "discard OUT\\B.TXT"}));
  EXPECT_EQ(*run.host.contents("OUT\\A.TXT"), "a");
  EXPECT_EQ(*run.host.contents("OUT\\B.TXT"), "old");
}

// A failed commit comes after "Finished. ": the error table's line, status
// 7 (the loop ends), and the old file stays.
TEST(ExtractMember, CommitFailureIsReportedBehindFinished) {
  const struct {
    uint16_t error;
    const char* message;
  } cases[] = {{dos_error::access_denied, "Disk Error\r\n"},
               {dos_error::disk_full, "Disk full or write error\r\n"}};
  for (const auto& c : cases) {
    FakeRun run(archive_of({stored("A.TXT", "new"), stored("B.TXT", "b")}), "/W");
    run.host.files["A.TXT"].data = testing::bytes_of("old");
    run.host.commit_faults["A.TXT"] = c.error;
    EXPECT_EQ(run.run(), 7) << c.error;
    EXPECT_EQ(run.host.console, finished_line("A.TXT") + c.message) << c.error;
    EXPECT_EQ(*run.host.contents("A.TXT"), "old") << c.error;
    EXPECT_FALSE(run.host.contents("B.TXT").has_value()) << c.error;
    EXPECT_TRUE(run.host.temporary_files().empty()) << c.error;
  }
}

// A host that leaves the renames of replaced files for later, as the POSIX
// host does: each settle is logged among the file services and answers, for
// its kind, with the next scripted failure (a member's name, or none for the
// output just committed) until none is left.
struct QueuingHost : FakePlatform {
  struct Failure {
    const char* name;
    uint16_t error;  // 0: that settle succeeds
  };
  std::vector<Failure> due, all;

  DosResult settle(bool every, const char** name) override {
    calls.push_back(every ? "settle all" : "settle due");
    std::vector<Failure>& failures = every ? all : due;
    DosResult r;
    if (failures.empty()) return r;
    *name = failures.front().name;
    r.error = failures.front().error;
    failures.erase(failures.begin());
    return r;
  }
};

// The stub settles after every commit, before it asks, and at the end; a
// failure the host reports there gets its member's name and the error
// table's message, or the message alone for the member just finished, and
// status 7, which ends the member loop. Each settle is called again until
// it succeeds.
TEST(ExtractMember, OutputsLeftForLaterAreSettledAndTheirFailuresNamed) {
  const std::string question = "B.TXT exists.  Overwrite it? [Y/N]:y\r\n";
  const struct {
    const char* what;
    std::vector<QueuingHost::Failure> due, all;
    std::string console;
    std::vector<std::string> calls;
  } cases[] = {
      {"none",
       {},
       {},
       finished_line("A.TXT") + question + finished_line("B.TXT"),
       {"commit A.TXT", "settle due", "same_file B.TXT", "settle all", "commit B.TXT", "settle due",
        "settle all"}},
      {"the member just finished",
       {{nullptr, dos_error::disk_full}},
       {},
       finished_line("A.TXT") + "Disk full or write error\r\n",
       {"commit A.TXT", "settle due", "settle due", "settle all"}},
      {"before the question",
       {},
       {{"A.TXT", dos_error::access_denied}, {"\x9B.TXT", dos_error::general_failure}},
       finished_line("A.TXT") + "A.TXT: Disk Error\r\n\x9B.TXT: Disk Error\r\n" + question +
           finished_line("B.TXT"),
       {"commit A.TXT", "settle due", "same_file B.TXT", "settle all", "settle all", "settle all",
        "commit B.TXT", "settle due", "settle all"}},
      {"at the end",
       {},
       {{}, {"B.TXT", dos_error::disk_full}},
       finished_line("A.TXT") + question + finished_line("B.TXT") +
           "B.TXT: Disk full or write error\r\n",
       {"commit A.TXT", "settle due", "same_file B.TXT", "settle all", "commit B.TXT", "settle due",
        "settle all", "settle all"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::FakeRunOn<QueuingHost> run(archive_of({stored("A.TXT", "a"), stored("B.TXT", "b")}));
    run.host.files["B.TXT"].data = testing::bytes_of("old");
    run.host.keys = "y";
    run.host.due = c.due;
    run.host.all = c.all;
    EXPECT_EQ(run.run(), c.due.empty() && c.all.empty() ? 0 : 7);
    EXPECT_EQ(run.host.console, c.console);
    std::vector<std::string> calls;
    for (const std::string& call : run.host.calls)
      if (call.starts_with("settle") || call.starts_with("commit") || call.starts_with("same_file"))
        calls.push_back(call);
    EXPECT_EQ(calls, c.calls);
  }
  // The member's name is archive text.
  testing::FakeRunOn<QueuingHost> run(archive_of({stored("A.TXT", "a")}));
  run.host.all = {{"\x9B.TXT", dos_error::general_failure}};
  run.run();
  EXPECT_NE(run.host.text.find("\x9B.TXT"), std::string::npos);
}

// Member names reach the console through console_text in every message;
// the user's prefix and the program's own words do not.
TEST(ExtractMember, MemberNamesAreArchiveText) {
  MemberSpec bad = stored(
      "B\x9B"
      "X",
      "b");
  bad.crc = 0x1234;
  FakeRun run(archive_of({stored("A.TXT", "a"), bad, stored("R.TXT", "r"),
                          stored(std::string("\x9B\x01"), "u")}),
              "OUT");
  run.host.files["OUT\\A.TXT"].data = testing::bytes_of("old");
  run.host.files["OUT\\R.TXT"].read_only = true;
  run.host.keys = "yy";
  EXPECT_EQ(run.run(), 1);
  EXPECT_EQ(run.host.text,
            "A.TXT"  // the question
            "A.TXT"  // Expanding
            "B\x9B"
            "X"        // Expanding
            "R.TXT"    // the question
            "R.TXT"    // Could not open
            "\x9B?");  // Skipped, its control byte as '?'
}

TEST(ExtractMember, UnsafeNamesAreRefused) {
  const std::string names[] = {
      "", ".", "..", "A/B", "A\\B", "C:X", "*.*", "A?", std::string("A\x01") + "B"};
  for (const std::string& name : names) {
    FakeRun run(archive_of({stored(name, "x"), stored("OK.TXT", "ok")}));
    EXPECT_EQ(run.run(), 1) << name;
    std::string shown = name;
    for (char& c : shown)
      if (static_cast<uint8_t>(c) < 0x20) c = '?';
    EXPECT_EQ(run.host.console,
              "Skipped " + shown + ": unsafe name, not extracted.\r\n" + finished_line("OK.TXT"))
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
  const std::string prefix(70, 'P');
  FakeRun run(archive_of({stored("LONGNAME.TXT", "x"), stored("A.B", "y")}), prefix);
  EXPECT_EQ(run.run(), 1);
  EXPECT_EQ(run.host.console, "Skipped LONGNAME.TXT: output path too long, not extracted.\r\n" +
                                  finished_line("A.B"));
  EXPECT_TRUE(run.host.files.count(prefix + "\\A.B"));
}

TEST(ExtractMember, TheProgramFileIsNeverReplaced) {
  FakeRun run(archive_of({stored("SFX.EXE", "x")}), "/W");
  EXPECT_EQ(run.run(), 1);
  EXPECT_EQ(run.host.console, "Skipped SFX.EXE: would replace this program, not extracted.\r\n");
  EXPECT_EQ(run.host.files["SFX.EXE"].data.size(), testing::fake_stub_size + 29 + 1 + 2 + 2);
}

TEST(Driver, StoredMemberInChunksOfTheInputBuffer) {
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

TEST(Driver, EmptyStoredMember) {
  FakeRun run(archive_of({stored("E.TXT", "")}));
  EXPECT_EQ(run.run(), 0);
  EXPECT_EQ(run.host.console, finished_line("E.TXT"));
  EXPECT_EQ(*run.host.contents("E.TXT"), "");
}

TEST(Driver, WriteFailuresLeaveNoFile) {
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
    fault.at_offset = 3;
    fault.short_write = c.short_write;
    fault.error = c.error;
    run.host.write_faults.push_back(fault);
    EXPECT_EQ(run.run(), 7) << c.what;
    EXPECT_EQ(run.host.console, "Expanding A.TXT " + bar_start + c.message) << c.what;
    EXPECT_FALSE(run.host.files.count("A.TXT")) << c.what;
    EXPECT_FALSE(run.host.files.count("B.TXT")) << c.what;
    EXPECT_TRUE(run.host.temporary_files().empty()) << c.what;
  }
}

TEST(Driver, ReadErrorInTheMemberData) {
  FakeRun run(archive_of({stored("A.TXT", "abcdef")}));
  FakePlatform::Fault fault;
  fault.at_offset = testing::fake_stub_size + 29 + 2;
  fault.at_call = std::nullopt;
  run.host.read_faults.push_back(fault);
  // The scan pass never reads member data, so the error strikes in the driver.
  EXPECT_EQ(run.run(), 7);
  EXPECT_EQ(run.host.console, "Expanding A.TXT " + bar_start + "Disk Error\r\n");
  EXPECT_FALSE(run.host.files.count("A.TXT"));
}

// A method 3 member whose first 1024-byte chunk expands to `first` bytes
// (24 runs of 255, literals, and 0x90 0x01 pairs that write nothing), then
// 100 literals; with in_buf 1024 and out_buf 6656 bytes.
MemberSpec threshold_member(unsigned first, bool escape_split) {
  Bytes packed, original;
  for (int i = 0; i < 24; ++i) {
    packed.insert(packed.end(), {'A', 0x90, 0xFF});
    original.insert(original.end(), 255, 'A');
  }
  for (unsigned i = 24 * 255; i < first; ++i) {
    packed.push_back('B');
    original.push_back('B');
  }
  while (packed.size() + (escape_split ? 1 : 0) < 1024) packed.insert(packed.end(), {0x90, 0x01});
  if (escape_split) packed.push_back(0x90);  // its count byte 0x01 opens the next chunk
  EXPECT_EQ(packed.size(), 1024u);
  if (escape_split) packed.push_back(0x01);
  for (int i = 0; i < 100; ++i) {
    packed.push_back('C');
    original.push_back('C');
  }
  MemberSpec m;
  m.name = "T.BIN";
  m.method = 3;
  m.stored = packed;
  m.original = original;
  return m;
}

TEST(Driver, OutputIsWrittenWhen500BytesOrLessAreFree) {
  const struct {
    unsigned first;
    bool split;
    std::vector<uint16_t> writes;
  } cases[] = {
      {6156, false, {6156, 100}},  // 500 bytes free: written before the next call
      {6155, true, {6255}},        // 501 free: the next call gets out_count 501
  };
  for (const auto& c : cases) {
    const MemberSpec m = threshold_member(c.first, c.split);
    FakeRun run(archive_of({m}));
    run.host.free_paragraphs = 2514 + 878;  // in_buf 1024, out_buf 6656
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(run.host.console, finished_line("T.BIN"));
    EXPECT_EQ(run.host.write_sizes, c.writes) << c.first;
    EXPECT_EQ(run.host.files["T.BIN"].data, m.original);
  }
}

TEST(Driver, DiskFullAtTheFinalWrite) {
  MemberSpec m = threshold_member(6156, false);
  FakeRun run(archive_of({m}));
  FakePlatform::Fault fault;
  fault.name = "T.BIN";
  fault.at_offset = 6200;  // inside the last write
  fault.short_write = true;
  run.host.write_faults.push_back(fault);
  run.host.free_paragraphs = 2514 + 878;
  EXPECT_EQ(run.run(), 7);
  EXPECT_EQ(run.host.console, "Expanding T.BIN " + bar_start + std::string(10, '\xDB') +
                                  std::string(10, '\b') + "Disk full or write error\r\n");
  EXPECT_FALSE(run.host.files.count("T.BIN"));
}

TEST(Driver, MethodEightWidthByte) {
  MemberSpec m;
  m.name = "W.BIN";
  m.method = 8;
  m.stored = {14};
  m.original = testing::bytes_of("x");
  FakeRun wide(archive_of({m, stored("B.TXT", "b")}));
  EXPECT_EQ(wide.run(), 1);
  EXPECT_EQ(wide.host.console, "Expanding W.BIN " + bar_start +
                                   "Packed with too many bits (14)\r\n" + finished_line("B.TXT"));
  EXPECT_FALSE(wide.host.files.count("W.BIN"));

  // csize 0 holds no width byte: damaged, and the next header's marker
  // (0x1A, 26) is not read as one.
  m.stored = {};
  FakeRun empty(archive_of({m, stored("B.TXT", "b")}));
  EXPECT_EQ(empty.run(), 1);
  EXPECT_EQ(empty.host.console, "Expanding W.BIN " + bar_start + "CRC mismatch, file damaged.\r\n" +
                                    finished_line("B.TXT"));
  EXPECT_FALSE(empty.host.files.count("W.BIN"));
  EXPECT_EQ(*empty.host.contents("B.TXT"), "b");

  // csize 1 at the end of the file: the read of the width byte finds none.
  m.csize = 1;
  FakeRun none(testing::member_bytes(m));
  EXPECT_EQ(none.run(), 1);
  EXPECT_EQ(none.host.console, "Expanding W.BIN " + bar_start + "CRC mismatch, file damaged.\r\n" +
                                   "Warning!  Encountered bad archive header!\r\n");
  EXPECT_FALSE(none.host.files.count("W.BIN"));
}

// A member that decodes to more bytes than its header's osize is damaged:
// the bar full, "CRC mismatch", status 1, no byte past osize ever written,
// and the old file kept. The data is zeros, whose CRC-16 is 0 whatever
// their number, so the CRC alone would let any length pass. osize 200000,
// the true size, is the control.
TEST(Driver, OutputLongerThanTheHeadersSizeIsDamage) {
  const Bytes zeros(200000, 0);
  const struct {
    uint8_t method;
    Bytes packed;
  } methods[] = {
      {2, zeros},
      {3, rle_encode(zeros)},
      {8, method8_encode(zeros, 12)},
      {9, method9_encode(zeros)},
      {10, m10_encode(zeros)},
      {11, m11_encode(zeros)},
  };
  const std::string damaged = "Expanding Z.BIN " + bar_start + std::string(10, '\xDB') +
                              std::string(10, '\b') + "CRC mismatch, file damaged.\r\n";
  for (const auto& m : methods) {
    for (const uint32_t osize : {0u, 1u, 20000u, 199999u, 200000u}) {
      SCOPED_TRACE("method " + std::to_string(m.method) + ", osize " + std::to_string(osize));
      MemberSpec z;
      z.name = "Z.BIN";
      z.method = m.method;
      z.stored = m.packed;
      z.original = zeros;
      z.osize = osize;
      FakeRun run(archive_of({z}), "/W");
      run.host.files["Z.BIN"].data = testing::bytes_of("old");
      run.host.free_paragraphs = 2514 + 878;  // in_buf 1024, out_buf 6656: writes on the way
      const bool whole = osize == zeros.size();
      EXPECT_EQ(run.run(), whole ? 0 : 1);
      EXPECT_EQ(run.host.console, whole ? finished_line("Z.BIN") : damaged);
      const uint64_t written =
          std::accumulate(run.host.write_sizes.begin(), run.host.write_sizes.end(), uint64_t{0});
      EXPECT_LE(written, osize);
      EXPECT_EQ(run.host.files["Z.BIN"].data, whole ? zeros : testing::bytes_of("old"));
      EXPECT_TRUE(run.host.temporary_files().empty());
    }
  }
}

// The stop is immediate: a stored member of osize 3000 read in chunks of
// 1024 is read no further than the chunk that passes it.
TEST(Driver, NoReadAfterTheOutputPassedItsSize) {
  MemberSpec m = stored("S.BIN", std::string(100000, 'x'));
  m.osize = 3000;
  FakeRun run(archive_of({m}));
  run.host.free_paragraphs = 2514 + 878;
  FakeRun whole(archive_of({stored("S.BIN", std::string(3000, 'x'))}));
  whole.host.free_paragraphs = 2514 + 878;
  EXPECT_EQ(run.run(), 1);
  EXPECT_EQ(whole.run(), 0);
  // Both read three chunks of member data; the longer one writes none of its third.
  EXPECT_EQ(run.host.read_calls, whole.host.read_calls);
  EXPECT_EQ(run.host.write_sizes, (std::vector<uint16_t>{1024, 1024}));
}

TEST(Driver, ProgressArithmetic) {
  const struct {
    uint32_t total;
    uint32_t done;
    uint16_t cells;
  } cases[] = {
      {0, 0, 10},
      {100, 0, 0},
      {100, 50, 5},
      {100, 99, 9},
      {100, 100, 10},
      {100, 250, 10},      // more than osize: full, no fault
      {100000, 60000, 6},  // both shifted right once: 300000 / 50000
      {0xFFFFFFFF, 0x7FFFFFFF, 4},
      {0xFFFFFFFF, 0xFFFFFFFF, 10},
  };
  for (const auto& c : cases) {
    FakePlatform host;
    Stub stub(host);
    uint16_t drawn = 0;
    show_progress(stub, drawn, 10, c.total, c.done);
    EXPECT_EQ(drawn, c.cells) << c.total << " " << c.done;
    EXPECT_EQ(host.console, std::string(c.cells, '\xDB'));
  }
  // The bar only adds the cells not drawn yet.
  FakePlatform host;
  Stub stub(host);
  uint16_t drawn = 3;
  show_progress(stub, drawn, 10, 10, 5);
  EXPECT_EQ(host.console, std::string(2, '\xDB'));
}

}  // namespace
}  // namespace sfx
