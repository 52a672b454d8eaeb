// The tools' member check over a file: what it settles before the step
// (no method, data past the end of the file), a failed read with the
// file's reason, and the decoders' state kept from member to member as the
// stub keeps it.
#include "archive/member_check.h"

#include <gtest/gtest.h>

#include <cstring>

#include "archive/failing_file.h"
#include "archive_fixture.h"
#include "codecs/encoder_table.h"
#include "sample_data.h"

namespace sfx {
namespace {

using testing::Bytes;
using testing::FailingFile;
using testing::member_bytes;
using testing::MemberSpec;

MemberHeader header_of(const MemberSpec& m) {
  MemberHeader h;
  std::memcpy(h.raw, testing::header_bytes(m).data(), MemberHeader::size);
  return h;
}

MemberSpec packed(const std::string& name, uint8_t method, const Bytes& original) {
  MemberSpec m;
  m.name = name;
  m.method = method;
  m.original = original;
  m.stored = find_method(method)->encode(original, {});
  return m;
}

TEST(MemberCheck, SettlesTheMethodAndTheFilesEndBeforeReading) {
  MemberSpec odd = testing::stored("ODD.BIN", "abc");
  odd.method = 4;
  const MemberSpec cut = testing::stored("CUT.BIN", std::string(100, 'c'));
  Bytes file = member_bytes(odd);
  const Bytes cut_bytes = member_bytes(cut);
  file.insert(file.end(), cut_bytes.begin(), cut_bytes.end() - 1);
  // Any read would fail: neither verdict comes from the data.
  FailingFile never(file, 0);
  MemberChecker checker(never);
  EXPECT_EQ(checker.check(header_of(odd), 29).outcome.verdict, MemberVerdict::not_supported);
  EXPECT_EQ(checker.check(header_of(cut), 29 + 3 + 29).outcome.verdict, MemberVerdict::past_end);
}

TEST(MemberCheck, AFailedReadCarriesTheFilesReason) {
  const MemberSpec m = packed("A.TXT", 2, testing::text_like(100000, 2));
  const Bytes file = member_bytes(m);
  constexpr uint64_t chunk = MemberChecker::chunk_size;
  ASSERT_GT(m.stored.size(), chunk);  // the second chunk's read fails
  for (const uint64_t fail_from : {uint64_t{29}, 29 + chunk + 1}) {
    SCOPED_TRACE(fail_from);
    FailingFile failing(file, fail_from);
    MemberChecker checker(failing);
    const MemberCheck c = checker.check(header_of(m), 29);
    EXPECT_EQ(c.outcome.verdict, MemberVerdict::read_failed);
    EXPECT_EQ(c.outcome.error, FailingFile::code);
    EXPECT_STREQ(c.read_failure, FailingFile::reason);
  }
}

// Method 3's run state carries over from one member to the next, so a
// member whose data begins inside a run of the last one decodes as the
// stub decodes it.
TEST(MemberCheck, OneCheckerKeepsTheRunStateAcrossMembers) {
  // 0x90 then a count repeats the byte before; the second member's first
  // byte is a count for the first member's last byte.
  MemberSpec first = testing::stored("A.BIN", "xy");
  first.method = 3;
  first.original = {'x', 'y'};
  MemberSpec second;
  second.name = "B.BIN";
  second.method = 3;
  second.stored = {0x90, 0x04};
  second.original = {'y', 'y', 'y'};
  Bytes file = member_bytes(first);
  const Bytes more = member_bytes(second);
  file.insert(file.end(), more.begin(), more.end());
  MemoryFile memory(file);
  MemberChecker checker(memory);
  EXPECT_EQ(checker.check(header_of(first), 29).outcome.verdict, MemberVerdict::sound);
  const MemberCheck c = checker.check(header_of(second), 29 + 2 + 29);
  EXPECT_EQ(c.outcome.verdict, MemberVerdict::sound) << c.outcome.produced;
}

}  // namespace
}  // namespace sfx
