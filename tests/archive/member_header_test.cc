// The member header reader: a cleared header, and the resynchronisation over damage.
#include "archive/member_header.h"

#include <gtest/gtest.h>

#include "archive_fixture.h"
#include "stub/stub.h"

namespace sfx {
namespace {

using testing::Bytes;

// Exercises the header reader on a fake host that serves an in-memory file "F". The first test
// pins the values clear_header leaves behind. The table test then feeds whole, damaged and
// truncated byte streams to read_member_header and compares its result, the console text, the
// method and the handle's position. The last test injects read faults and checks the exit status
// as well.
TEST(MemberHeader, ClearedHeaderIsNeverValidWhenCutShort) {
  FakePlatform host;
  Stub stub(host);
  clear_header(stub);
  // Headers start with 0x1A, so a marker still at 0 cannot pass for one when a short read leaves
  // the field untouched.
  EXPECT_EQ(stub.current_header.marker(), 0);
  EXPECT_EQ(stub.current_header.method(), 0xFF);
  EXPECT_EQ(stub.current_header.osize(), 0xFFFFFFFFu);
}

struct ReadCase {
  const char* what;
  Bytes data;
  bool quiet;
  bool result;
  std::string console;
  uint8_t method;  // of the header read, when result is true
};

TEST(MemberHeader, ReaderCases) {
  const std::string warning = "Warning!  Encountered bad archive header!\r\n";
  const Bytes member = testing::member_bytes(testing::stored("A.TXT", "xy"));
  // The prefix is taken by value, so garbage10 stays intact for the rows that reuse it.
  auto with_prefix = [&](Bytes prefix, const Bytes& rest) {
    testing::append(prefix, rest);
    return prefix;
  };
  const Bytes garbage10 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // A 0x1A whose next 28 bytes are no valid header (method 0x77), then the member.
  Bytes false_start = {0x1A, 0x77, 1, 2};
  // The skipped count includes a rejected 0x1A: {0x1A, 0x77, 1, 2} before the member gives 4. The
  // search has to resume right after that 0x1A, because the real header begins within the 28 bytes
  // that follow it.
  const ReadCase cases[] = {
      {"end marker at once", {0x1A, 0x00}, false, false, "", 0},
      {"a member", member, false, true, "", 2},
      {"garbage before a member", with_prefix(garbage10, member), false, true,
       warning + "Skipped 10 bytes.\r\n", 2},
      {"garbage, quiet", with_prefix(garbage10, member), true, true, "", 2},
      {"garbage up to the end marker", with_prefix(garbage10, {0x1A, 0x00}), false, false,
       warning + "Skipped 10 bytes.\r\n", 0},
      {"a false 0x1A inside garbage", with_prefix(false_start, member), false, true,
       warning + "Skipped 4 bytes.\r\n", 2},
      {"a 0x1A inside garbage starting no valid header", with_prefix({5, 0x1A, 0x0C, 9}, member),
       false, true, warning + "Skipped 4 bytes.\r\n", 2},
      {"header cut short", Bytes(member.begin(), member.begin() + 20), false, false, warning, 0},
      {"nothing at all", {}, false, false, warning, 0},
      {"nothing at all, quiet", {}, true, false, "", 0},
      {"method 4 passes", testing::member_bytes([] {
         auto m = testing::stored("B.TXT", "x");
         m.method = 4;
         return m;
       }()),
       false, true, "", 4},
  };
  for (const ReadCase& c : cases) {
    // A fresh host for each row keeps earlier console text out of the exact comparison.
    FakePlatform host;
    host.files["F"].data = c.data;
    Stub stub(host);
    stub.scan_quiet = c.quiet ? 1 : 0;
    const Handle h = static_cast<Handle>(host.open_read("F").value);
    EXPECT_EQ(read_member_header(stub, h), c.result) << c.what;
    EXPECT_EQ(host.console, c.console) << c.what;
    if (c.result) {
      EXPECT_EQ(stub.current_header.method(), c.method) << c.what;
      // The handle stands at the member's first data byte.
      uint8_t b = 0;
      host.read(h, &b, 1);
      // Each row expected to succeed stores data beginning with 'x', so this one byte shows the
      // header was consumed exactly.
      EXPECT_EQ(b, 'x') << c.what;
    }
  }
}

TEST(MemberHeader, ReadErrorsAreReported) {
  // A read error on the header itself and one during the resynchronisation scan.
  for (uint32_t call : {1u, 3u}) {
    FakePlatform host;
    // Three bytes of garbage make the first header invalid, which forces the scan that the later
    // fault must hit.
    Bytes data = {1, 2, 3};
    testing::append(data, testing::member_bytes(testing::stored("A.TXT", "xy")));
    host.files["F"].data = data;
    FakePlatform::Fault fault;
    fault.at_call = call;
    host.read_faults.push_back(fault);
    Stub stub(host);
    const Handle h = static_cast<Handle>(host.open_read("F").value);
    EXPECT_FALSE(read_member_header(stub, h));
    // An end marker also returns false; the status and message distinguish a disk error from it.
    EXPECT_EQ(stub.exit_status, 7);
    EXPECT_NE(host.console.find("Disk Error\r\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace sfx
