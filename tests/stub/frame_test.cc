// The frame: command line, memory plan, finding the program file, the scan
// pass and the member loop, run on the fake platform.
#include "stub/stub.h"

#include <gtest/gtest.h>

#include "archive_fixture.h"
#include "stub/console.h"

namespace sfx {
namespace {

using testing::archive_of;
using testing::Bytes;
using testing::FakeRun;
using testing::finished_line;
using testing::stored;

TEST(CommandLine, PrefixAndSwitch) {
  const std::string long78(78, 'D');
  const struct {
    std::string tail;
    std::string prefix;
    uint8_t overwrite;
    bool too_long;
  } cases[] = {
      {"", "", 0, false},
      {"   ", "", 0, false},
      {"/W", "", 1, false},
      {"/w", "", 1, false},
      {"/Wonder", "", 1, false},  // only the letter behind the slash counts
      {"/X", "", 0, false},
      {"/xW", "", 0, false},
      {"OUT1 OUT2", "OUT2\\", 0, false},
      {"OUT /W", "OUT\\", 1, false},
      {"/W OUT", "OUT\\", 1, false},
      {"C:", "C:", 0, false},
      {"DIR\\", "DIR\\", 0, false},
      {"\\", "\\", 0, false},
      {"/W\tOUT", "", 1, false},  // a tab does not end a switch word
      {"OUT\t/W", "OUT\\", 1, false},
      {"OUT/W", "OUT/W\\", 0, false},
      {"\x81\xE9", "\x81\xE9\\", 0, false},
      {long78, long78 + "\\", 0, false},
      {long78 + "D", "", 0, true},
      {long78 + "\\", long78 + "\\", 0, false},
      {long78 + "D\\", "", 0, true},
      {std::string(300, 'X') + " OK", "OK\\", 0, false},  // a later word that fits wins
  };
  for (const auto& c : cases) {
    FakePlatform host;
    host.tail = c.tail;
    Stub stub(host);
    parse_command_line(stub);
    EXPECT_EQ(std::string(stub.dest_prefix), c.prefix) << c.tail;
    EXPECT_EQ(stub.config.overwrite_all, c.overwrite) << c.tail;
    EXPECT_EQ(stub.dest_too_long != 0, c.too_long) << c.tail;
  }
}

// Only the whole words --help, -h and /? ask for help, wherever they stand;
// every other word keeps its meaning.
TEST(CommandLine, HelpWords) {
  const struct {
    std::string tail;
    bool help;
    std::string prefix;  // when no help is asked
  } cases[] = {
      {"--help", true, ""},
      {"-h", true, ""},
      {"/?", true, ""},
      {"OUT /? /W", true, ""},
      {"/W OUT -h", true, ""},
      {"-h\tOUT", true, ""},   // a tab ends a word
      {"/?x", false, ""},      // a switch with another letter, ignored
      {"/?\tOUT", false, ""},  // a tab does not end a switch word
      {"-H", false, "-H\\"},
      {"-hx", false, "-hx\\"},
      {"-help", false, "-help\\"},
      {"--helpme", false, "--helpme\\"},
      {"./-h", false, "./-h\\"},
      {"?", false, "?\\"},
  };
  for (const auto& c : cases) {
    FakePlatform host;
    host.tail = c.tail;
    Stub stub(host);
    parse_command_line(stub);
    EXPECT_EQ(stub.help_asked != 0, c.help) << c.tail;
    if (!c.help) {
      EXPECT_EQ(std::string(stub.dest_prefix), c.prefix) << c.tail;
    }
  }
}

// Help prints the usage text as CR LF lines and exits 0 before any memory,
// file or the program itself is touched, whatever else the line holds.
TEST(CommandLine, HelpTouchesNothing) {
  std::string first;
  const std::string tails[] = {"--help", "-h", "/?", "/W OUT --help",
                               std::string(200, 'Q') + " -h"};
  for (const std::string& tail : tails) {
    FakeRun run(archive_of({stored("A.TXT", "abc")}), tail);
    EXPECT_EQ(run.run(), 0) << tail;
    const std::string& shown = run.host.console;
    if (first.empty()) first = shown;
    EXPECT_EQ(shown, first) << tail;
    EXPECT_TRUE(run.host.calls.empty()) << tail;
    EXPECT_TRUE(run.host.allocations.empty()) << tail;
    EXPECT_TRUE(run.host.working_memory_asked.empty()) << tail;
    EXPECT_FALSE(run.host.resized_to.has_value()) << tail;
    EXPECT_EQ(run.host.read_calls, 0u) << tail;
    EXPECT_EQ(run.host.files.size(), 1u) << tail;
  }
  // Lines end in CR LF, and the text names the switch, the destination and
  // the exit statuses.
  ASSERT_GE(first.size(), 2u);
  EXPECT_EQ(first.substr(first.size() - 2), "\r\n");
  for (size_t i = first.find('\n'); i != std::string::npos; i = first.find('\n', i + 1))
    EXPECT_EQ(first[i - 1], '\r') << i;
  for (const char* part :
       {"/W", "DIRECTORY", "./-h", "Exit status: 0", "1 a file", "2 not", "7 a read"})
    EXPECT_NE(first.find(part), std::string::npos) << part;
}

// A destination the run cannot take ends it with its line, status 1, before
// any memory is planned or any file opened; help still comes first.
TEST(CommandLine, ARefusedDestinationEndsTheRunBeforeAnythingIsOpened) {
  const std::string split_lines =
      "Destination directory name cannot hold blanks or control characters.\r\n"
      "Usage: program [/W] [DIRECTORY]; --help tells more.\r\n";
  const struct {
    const char* what;
    std::string tail;
    bool split;  // the host split an argument into the tail's words
    std::string console;
  } cases[] = {
      {"too long", std::string(200, 'Q'), false, "Destination directory name too long.\r\n"},
      {"an argument split", "target dir", true, split_lines},
      {"split and too long", std::string(200, 'Q') + " x", true, split_lines},
  };
  for (const auto& c : cases) {
    FakeRun run(archive_of({stored("A.TXT", "abc")}), c.tail);
    run.host.split_argument = c.split;
    EXPECT_EQ(run.run(), 1) << c.what;
    EXPECT_EQ(run.host.console, c.console) << c.what;
    EXPECT_TRUE(run.host.calls.empty()) << c.what;
    EXPECT_TRUE(run.host.allocations.empty()) << c.what;
    EXPECT_EQ(run.host.files.size(), 1u) << c.what;
  }
  FakeRun help(archive_of({stored("A.TXT", "abc")}), "a b --help");
  help.host.split_argument = true;
  EXPECT_EQ(help.run(), 0);
  EXPECT_NE(help.host.console.find("Exit status"), std::string::npos);
}

// A destination the host calls a device (NUL: on Windows) ends the run
// before the program file is opened.
TEST(CommandLine, DeviceDestinationEndsTheRunBeforeAnythingIsOpened) {
  FakeRun run(archive_of({stored("A.TXT", "abc")}), "/W NUL:");
  run.host.device_prefix = "NUL:";
  EXPECT_EQ(run.run(), 1);
  EXPECT_EQ(run.host.console, "Destination is a device, not a directory.\r\n");
  EXPECT_TRUE(run.host.calls.empty());
}

TEST(MemoryPlan, AllocateBufferArithmetic) {
  const struct {
    uint16_t free;
    uint16_t divisor;
    uint16_t size;
  } cases[] = {
      {876, 2, 0},     // share 438: too little
      {878, 2, 1024},  // share 439: 64 paragraphs
      {438, 1, 0},    {439, 1, 1024},   {470, 1, 1024},
      {501, 1, 1536}, {406, 1, 0},  // 31 paragraphs after the reserve round down to 0
      {374, 1, 0},    {8878, 2, 65024}, {65535, 1, 65024},
  };
  for (const auto& c : cases) {
    FakePlatform host;
    host.free_paragraphs = c.free;
    Stub stub(host);
    const Buffer b = allocate_buffer(stub, c.divisor);
    EXPECT_EQ(b.size, c.size) << c.free << "/" << c.divisor;
    EXPECT_EQ(b.data == nullptr, c.size == 0);
    EXPECT_EQ(host.console, c.size == 0 ? "Insufficient Memory\r\n" : "");
    EXPECT_EQ(stub.exit_status, c.size == 0 ? 2 : 0);
  }
}

TEST(MemoryPlan, ShortageEndsTheRunBeforeAnythingIsOpened) {
  for (uint16_t free : {uint16_t{2513}, uint16_t{2514 + 876}}) {
    FakeRun run(archive_of({stored("A.TXT", "abc")}));
    run.host.free_paragraphs = free;
    EXPECT_EQ(run.run(), 2) << free;
    EXPECT_EQ(run.host.console, "Insufficient Memory\r\n");
    EXPECT_EQ(run.host.open_handles(), 0u);
    EXPECT_EQ(run.host.read_calls, 0u);
  }
  // Memory beyond the first 16384 bytes of the own block is given back first.
  FakeRun run(archive_of({}));
  run.run();
  EXPECT_EQ(run.host.resized_to, 0x400);
  EXPECT_EQ(run.host.allocations.front(), 2514);
}

TEST(ProgramFile, FallbackNameBeforeVersionThree) {
  FakeRun missing(archive_of({stored("A.TXT", "abc")}));
  missing.host.version = 2;
  missing.host.files["OTHER.EXE"] = missing.host.files["SFX.EXE"];
  missing.host.files.erase("SFX.EXE");
  missing.host.program_path = "OTHER.EXE";
  EXPECT_EQ(missing.run(), 1);  // nothing extracted
  EXPECT_EQ(missing.host.console, "Could not open SFX.EXE\r\n");

  FakeRun present(archive_of({stored("A.TXT", "abc")}));
  present.host.version = 2;
  present.host.program_path = "ELSEWHERE.EXE";  // not used below version 3
  EXPECT_EQ(present.run(), 0);
  EXPECT_EQ(present.host.console, finished_line("A.TXT"));
}

TEST(ProgramFile, OwnPathFromTheEnvironment) {
  FakeRun run(archive_of({stored("A.TXT", "abc")}));
  run.host.files["C:\\APPS\\GET.EXE"] = run.host.files["SFX.EXE"];
  run.host.files.erase("SFX.EXE");
  run.host.program_path = "C:\\APPS\\GET.EXE";
  EXPECT_EQ(run.run(), 0);
  EXPECT_EQ(*run.host.contents("A.TXT"), "abc");
}

TEST(ProgramFile, OpenFailures) {
  const struct {
    uint16_t error;
    const char* console;
    uint8_t status;
  } cases[] = {{dos_error::access_denied, "Could not open SFX.EXE\r\n", 1},
               {dos_error::too_many_open_files, "Could not open SFX.EXE\r\n", 1},
               {dos_error::invalid_drive, "Invalid drive\r\n", 7},
               {dos_error::general_failure, "Disk Error\r\n", 7}};
  for (const auto& c : cases) {
    FakeRun run(archive_of({stored("A.TXT", "abc")}));
    run.host.open_faults["SFX.EXE"] = c.error;
    EXPECT_EQ(run.run(), c.status);
    EXPECT_EQ(run.host.console, c.console);
  }
}

TEST(MemberLoop, WalksEveryMember) {
  FakeRun run(
      archive_of({stored("A.TXT", "alpha"), stored("B.TXT", ""), stored("C.TXT", "gamma")}));
  EXPECT_EQ(run.run(), 0);
  EXPECT_EQ(run.host.console,
            finished_line("A.TXT") + finished_line("B.TXT") + finished_line("C.TXT"));
  EXPECT_EQ(*run.host.contents("A.TXT"), "alpha");
  EXPECT_EQ(*run.host.contents("B.TXT"), "");
  EXPECT_EQ(*run.host.contents("C.TXT"), "gamma");
}

TEST(MemberLoop, OnlyTheEndMarker) {
  FakeRun run(testing::end_marker());
  EXPECT_EQ(run.run(), 0);
  EXPECT_EQ(run.host.console, "");
}

TEST(MemberLoop, MissingEndMarkerWarnsOnceAtTheEnd) {
  Bytes archive = testing::member_bytes(stored("A.TXT", "alpha"));
  testing::append(archive, testing::member_bytes(stored("B.TXT", "beta")));
  FakeRun run(archive);
  EXPECT_EQ(run.run(), 1);  // damage among the member headers
  EXPECT_EQ(run.host.console, finished_line("A.TXT") + finished_line("B.TXT") +
                                  "Warning!  Encountered bad archive header!\r\n");
}

TEST(MemberLoop, MemberReachingPastTheEndOfTheFile) {
  testing::MemberSpec m = stored("A.TXT", "alpha");
  m.original = testing::bytes_of("alphabet");  // the data in the file is cut short
  m.csize = 1000;
  FakeRun run(testing::member_bytes(m));
  EXPECT_EQ(run.run(), 1);  // short data: the CRC decides
  EXPECT_EQ(run.host.console, "Expanding A.TXT " + std::string(10, '\xB0') + std::string(10, '\b') +
                                  std::string(6, '\xDB') + std::string(6, '\b') +  // 5 of 8 bytes
                                  "CRC mismatch, file damaged.\r\n" +
                                  "Warning!  Encountered bad archive header!\r\n");
  EXPECT_FALSE(run.host.files.count("A.TXT"));
}

TEST(MemberLoop, DamageIsReportedOnceWithTheSkippedCount) {
  Bytes archive = testing::member_bytes(stored("A.TXT", "alpha"));
  const Bytes garbage = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  testing::append(archive, garbage);
  testing::append(archive, archive_of({stored("B.TXT", "beta")}));
  FakeRun run(archive);
  EXPECT_EQ(run.run(), 1);
  EXPECT_EQ(run.host.console, finished_line("A.TXT") +
                                  "Warning!  Encountered bad archive header!\r\n"
                                  "Skipped 10 bytes.\r\n" +
                                  finished_line("B.TXT"));
}

TEST(MemberLoop, ReadErrorInTheScanPassStillExtractsTheFirstMember) {
  FakeRun run(archive_of({stored("A.TXT", "alpha"), stored("B.TXT", "beta")}));
  FakePlatform::Fault fault;
  fault.at_call = 1;  // the scan pass's first header read
  run.host.read_faults.push_back(fault);
  EXPECT_EQ(run.run(), 7);
  // The records are then looked for right behind the archive's first two
  // bytes, where a damaged record is found.
  EXPECT_EQ(run.host.console,
            "Disk Error\r\nWarning!  Encountered bad archive header!\r\n" + finished_line("A.TXT"));
  EXPECT_FALSE(run.host.files.count("B.TXT"));
}

TEST(MemberLoop, ReadErrorAtAHeaderInTheMemberLoopEndsTheRun) {
  FakeRun run(archive_of({stored("A.TXT", "alpha"), stored("B.TXT", "beta")}));
  // Reads: the scan pass takes 4 (two headers, the end marker, the records),
  // the loop takes A's header and A's data; the 7th is B's header.
  FakePlatform::Fault fault;
  fault.at_call = 7;
  run.host.read_faults.push_back(fault);
  EXPECT_EQ(run.run(), 7);
  EXPECT_EQ(run.host.console, finished_line("A.TXT") + "Disk Error\r\n");
  EXPECT_FALSE(run.host.files.count("B.TXT"));
}

}  // namespace
}  // namespace sfx
