// Console primitives, the error table, open outcomes and the yes/no prompt.
#include "stub/console.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_platform.h"

namespace sfx {
namespace {

TEST(Console, FormatDecimal) {
  const struct {
    uint32_t value;
    const char* text;
  } cases[] = {{0, "0"}, {7, "7"}, {1000, "1000"}, {4294967295u, "4294967295"}};
  for (const auto& c : cases) {
    // Ten digits of the largest 32-bit value, 4294967295, and the closing NUL.
    char buffer[11];
    format_decimal(c.value, buffer);
    EXPECT_STREQ(buffer, c.text);
  }
}

TEST(Console, LinesAndEmptyTexts) {
  FakePlatform host;
  Stub stub(host);
  print_string(stub, "");
  print_line(stub, "");
  print_string(stub, "ab");
  print_decimal(stub, 42);
  print_line(stub, "c");
  // The empty string adds nothing, while the empty line still adds its CR LF. Text, number and
  // line then join without separators.
  EXPECT_EQ(host.console, "\r\nab42c\r\n");
}

// Only the low byte selects the message: 256 + 15 has the low byte 15 and reads "Invalid drive".
// Codes without an entry, 0 among them, get "Disk Error".
TEST(Console, ReportErrorLooksUpTheLowByteAndSetsSeven) {
  const struct {
    uint16_t code;
    const char* message;
  } cases[] = {
      {15, "Invalid drive"},      {100, "Disk read error"}, {101, "Disk full or write error"},
      {6, "Disk Error"},          {0, "Disk Error"},        {200, "Disk Error"},
      {256 + 15, "Invalid drive"}};
  for (const auto& c : cases) {
    for (uint8_t before : {0, 1, 2}) {
      // A new host for each round, since its console collects everything printed and the
      // comparison expects a single message.
      FakePlatform host;
      Stub stub(host);
      stub.exit_status = before;
      report_error(stub, c.code);
      EXPECT_EQ(host.console, std::string(c.message) + "\r\n");
      EXPECT_EQ(stub.exit_status, 7);
    }
  }
}

TEST(Console, ExitStatusOnlyRises) {
  FakePlatform host;
  Stub stub(host);
  stub.exit_status = 7;
  report_no_memory(stub);
  EXPECT_EQ(stub.exit_status, 7);
  // Compared before the second report, which would append the same line again.
  EXPECT_EQ(host.console, "Insufficient Memory\r\n");
  // A direct assignment bypasses the rule that the status only rises. From 1 the report then lifts
  // it to 2, where the 7 above had stayed.
  stub.exit_status = 1;
  report_no_memory(stub);
  EXPECT_EQ(stub.exit_status, 2);
  raise_exit_status(stub, 1);
  EXPECT_EQ(stub.exit_status, 2);
}

// The first four codes name the file and give status 1; the others go through the error table and
// give 7.
TEST(Console, OpenOutcomes) {
  const struct {
    uint16_t error;
    const char* console;
    uint8_t status;
  } cases[] = {
      {dos_error::file_not_found, "Could not open A.DAT\r\n", 1},
      {dos_error::path_not_found, "Could not open A.DAT\r\n", 1},
      {dos_error::too_many_open_files, "Could not open A.DAT\r\n", 1},
      {dos_error::access_denied, "Could not open A.DAT\r\n", 1},
      {dos_error::invalid_handle, "Disk Error\r\n", 7},
      {dos_error::invalid_drive, "Invalid drive\r\n", 7},
  };
  for (const auto& c : cases) {
    FakePlatform host;
    Stub stub(host);
    host.open_faults["A.DAT"] = c.error;
    // The file exists, so the scripted fault is the only reason for the open to fail. Below, no
    // fault is set and the file itself is absent.
    host.files["A.DAT"].data = {1};
    EXPECT_EQ(open_read(stub, "A.DAT"), invalid_handle);
    EXPECT_EQ(host.console, c.console);
    EXPECT_EQ(stub.exit_status, c.status);
  }
  FakePlatform host;
  Stub stub(host);
  EXPECT_EQ(open_read(stub, "NONE.DAT"), invalid_handle);
  EXPECT_EQ(host.console, "Could not open NONE.DAT\r\n");
  EXPECT_EQ(stub.exit_status, 1);
  // A low code never lowers a status already raised.
  stub.exit_status = 7;
  EXPECT_EQ(open_read(stub, "NONE.DAT"), invalid_handle);
  EXPECT_EQ(stub.exit_status, 7);
}

// The end of the input answers no, shows the N it took, and raises the
// status, so that a script can tell a run nobody answered from an update.
TEST(Console, AskYesNo) {
  // Keys other than y and n, in either case, are echoed and passed over. With "ab" the keys run
  // out, so an N is shown that nobody typed and the status becomes 1; a typed "qN" leaves it at 0.
  const struct {
    const char* keys;
    bool yes;
    const char* console;
    uint8_t status;
  } cases[] = {
      {"x7y", true, " [Y/N]:x7y\r\n", 0}, {"Y", true, " [Y/N]:Y\r\n", 0},
      {"n", false, " [Y/N]:n\r\n", 0},    {"qN", false, " [Y/N]:qN\r\n", 0},
      {"", false, " [Y/N]:N\r\n", 1},     {"ab", false, " [Y/N]:abN\r\n", 1},
  };
  for (const auto& c : cases) {
    FakePlatform host;
    Stub stub(host);
    host.keys = c.keys;
    EXPECT_EQ(ask_yes_no(stub), c.yes) << c.keys;
    EXPECT_EQ(host.console, c.console) << c.keys;
    EXPECT_EQ(stub.exit_status, c.status) << c.keys;
  }
  // A status already higher stays.
  FakePlatform host;
  Stub stub(host);
  stub.exit_status = 7;
  // The new host has no keys, so this takes the end-of-input path, which on its own would give
  // status 1.
  EXPECT_FALSE(ask_yes_no(stub));
  EXPECT_EQ(stub.exit_status, 7);
}

}  // namespace
}  // namespace sfx
