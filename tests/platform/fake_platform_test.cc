// Tests of the in-memory host: independent handles, the fault triggers the
// frame's tests rely on, create's refusals, outputs under temporary names
// until commit, the call log, keys, the process data and the memory figure.
#include "platform/fake/fake_platform.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sfx {
namespace {

// Each test builds its own FakePlatform, fills its public fields (files, fault lists, keys, sizes)
// and then drives it through the calls the stub would make. Results are checked twice: in the
// DosResult a call returns, and in the state left behind, such as contents, temporary names, open
// handles and logs. The helpers here turn plain strings and numbers into files, handles and
// faults. Table-driven tests make a fresh host per row, so call counts and positions start again
// from zero.
FakePlatform::File file_of(const std::string& s) {
  FakePlatform::File f;
  f.data.assign(s.begin(), s.end());
  return f;
}

Handle open_ok(FakePlatform& p, const char* name) {
  DosResult r = p.open_read(name);
  EXPECT_TRUE(r.ok()) << name;
  return static_cast<Handle>(r.value);
}

// A fault from plain values: offset -1 and call 0 mean "not by that trigger".
FakePlatform::Fault fault(const char* name, uint16_t error, int64_t offset, uint32_t call,
                          bool short_write = false) {
  // Offset 0 is a real position, so "no offset" has to be -1; calls are counted from 1, which
  // leaves 0 free to mean "no call". A trigger not given keeps its field's default.
  FakePlatform::Fault f;
  f.name = name;
  f.error = error;
  if (offset >= 0) f.at_offset = static_cast<uint32_t>(offset);
  if (call > 0) f.at_call = call;
  f.short_write = short_write;
  return f;
}

std::string read_str(FakePlatform& p, Handle h, uint16_t count) {
  std::vector<uint8_t> buf(count);
  DosResult r = p.read(h, buf.data(), count);
  EXPECT_TRUE(r.ok());
  // Cut to the count returned, so a read that meets the end gives a shorter string, and one at the
  // end gives "".
  return std::string(buf.begin(), buf.begin() + r.value);
}

TEST(FakePlatform, HandlesOnOneFileHaveTheirOwnPositions) {
  FakePlatform p;
  p.files["A.SFX"] = file_of("0123456789");
  Handle a = open_ok(p, "A.SFX"), b = open_ok(p, "A.SFX");
  EXPECT_NE(a, b);
  EXPECT_EQ(read_str(p, a, 3), "012");
  EXPECT_EQ(p.seek_set(b, 6).value, 6u);
  EXPECT_EQ(read_str(p, b, 2), "67");
  EXPECT_EQ(read_str(p, a, 2), "34");
  // Moving by 0 reports the position: 3 + 2 bytes read through this handle, unaffected by the seek
  // on the other one.
  EXPECT_EQ(p.seek_forward(a, 0).value, 5u);
  EXPECT_EQ(p.seek_forward(a, 3).value, 8u);
  EXPECT_EQ(read_str(p, a, 100), "89");  // fewer only at the end
  EXPECT_EQ(read_str(p, a, 100), "");
  EXPECT_EQ(p.seek_set(b, 0xFFFFFFF0u).value, 0xFFFFFFF0u);
  // 0xFFFFFFF0 + 0x20 does not fit in 32 bits; the position stops at the maximum instead of
  // wrapping to 0x10, where a later read could find data again in a larger file.
  EXPECT_EQ(p.seek_forward(b, 0x20).value, 0xFFFFFFFFu);
  EXPECT_EQ(read_str(p, b, 1), "");
  EXPECT_EQ(p.open_handles(), 2u);
  p.close(a);
  p.close(b);
  EXPECT_EQ(p.open_handles(), 0u);
  // The handle is checked even for a count of 0.
  EXPECT_EQ(p.read(a, nullptr, 0).error, dos_error::invalid_handle);
  EXPECT_EQ(p.open_read("NONE").error, dos_error::file_not_found);
}

// The reads on A cover 0-3, 4-7, 8-11 and 12-15, so offset 5 strikes the second, 15 the fourth and
// 16 none. An unnamed call trigger counts reads across handles: call 5 is the single read on B.
TEST(FakePlatform, ReadFaultsStrikeByOffsetOrCallAndByName) {
  const struct {
    const char* name;
    int64_t offset;
    std::vector<bool> fails;  // four reads of 4 bytes on A, then one on B
    uint32_t call;
    uint16_t error;
  } cases[] = {
      {"", 5, {false, true, false, false, false}, 0, 100},
      {"A", 0, {true, false, false, false, false}, 0, 100},
      {"A", 15, {false, false, false, true, false}, 0, 100},
      {"A", 16, {false, false, false, false, false}, 0, 100},
      {"", -1, {false, false, true, false, false}, 3, 31},
      {"", -1, {false, false, false, false, true}, 5, 31},
      {"B", -1, {false, false, false, false, false}, 2, 31},
  };
  for (const auto& c : cases) {
    FakePlatform p;
    p.files["A"] = file_of("0123456789abcdef");
    p.files["B"] = file_of("xyz");
    p.read_faults.push_back(fault(c.name, c.error, c.offset, c.call));
    Handle a = open_ok(p, "A"), b = open_ok(p, "B");
    std::vector<bool> fails;
    uint8_t buf[4];
    for (int i = 0; i < 4; ++i) {
      DosResult r = p.read(a, buf, 4);
      if (!r.ok()) {
        EXPECT_EQ(r.error, c.error);
        // A failed read leaves the position where it was. Without this step, offset 5 would fail
        // the third read too, as it would again start at 4.
        p.seek_forward(a, 4);  // step over the bad stretch
      }
      fails.push_back(!r.ok());
    }
    fails.push_back(!p.read(b, buf, 4).ok());
    EXPECT_EQ(fails, c.fails) << "offset " << c.offset << " call " << c.call << " name " << c.name;
  }
}

TEST(FakePlatform, WriteFaultsStoreUpToTheOffsetOrNothing) {
  const struct {
    const char* name;
    int64_t offset;
    const char* stored;
    // Each pair is the value, then the error. With offset 6, a short write stores "ef" of the
    // second chunk and reports 2 with no error; a failing one stores nothing, so the third chunk
    // starts at 4 again and meets the same byte.
    std::vector<DosResult> results;  // three writes of 4 bytes
    uint32_t call;
    uint16_t error;
    bool short_write;
  } cases[] = {
      // An offset fault stays: every later write that reaches the byte fails too.
      {"", 6, "abcdef", {{4, 0}, {2, 0}, {0, 0}}, 0, 101, true},
      {"", 6, "abcd", {{4, 0}, {0, 29}, {0, 29}}, 0, 29, false},
      {"OUT", -1, "efghijkl", {{0, 29}, {4, 0}, {4, 0}}, 1, 29, false},
      {"", -1, "abcdefgh", {{4, 0}, {4, 0}, {0, 0}}, 3, 101, true},
      {"OTHER", 0, "abcdefghijkl", {{4, 0}, {4, 0}, {4, 0}}, 0, 29, false},
  };
  for (const auto& c : cases) {
    FakePlatform p;
    p.write_faults.push_back(fault(c.name, c.error, c.offset, c.call, c.short_write));
    DosResult cr = p.create("OUT", 0);
    ASSERT_TRUE(cr.ok());
    auto h = static_cast<Handle>(cr.value);
    const char* chunks[] = {"abcd", "efgh", "ijkl"};
    for (int i = 0; i < 3; ++i) {
      DosResult r = p.write(h, reinterpret_cast<const uint8_t*>(chunks[i]), 4);
      EXPECT_EQ(r.error, c.results[i].error) << i;
      EXPECT_EQ(r.value, c.results[i].value) << i;
    }
    // Earlier failed writes do not stop the commit, which is needed before the stored bytes can be
    // seen under the final name.
    ASSERT_TRUE(p.commit(h).ok());
    EXPECT_EQ(p.contents("OUT"), c.stored);
    // Failed and short writes count as well.
    EXPECT_EQ(p.write_calls, 3u);
  }
}

TEST(FakePlatform, CreateAndOpenFollowTheirRulesAndFaults) {
  FakePlatform p;
  p.files["RO"] = file_of("keep");
  p.files["RO"].read_only = true;
  p.files["DIR"].directory = true;
  p.files["OLD"] = file_of("old data");
  p.files["OLD"].hidden = true;
  p.create_faults["BAD"] = 3;
  p.open_faults["OLD"] = 4;
  EXPECT_EQ(p.create("RO", 0).error, dos_error::access_denied);
  EXPECT_EQ(p.create("DIR", 0).error, dos_error::access_denied);
  EXPECT_EQ(p.create("BAD", 0).error, 3);
  EXPECT_EQ(p.open_read("OLD").error, 4);
  EXPECT_EQ(p.contents("RO"), "keep");
  EXPECT_FALSE(p.files.count("BAD"));
  EXPECT_TRUE(p.temporary_files().empty());

  // The open fault set for this name does not affect the existence check.
  EXPECT_TRUE(p.file_exists("OLD", 0));  // hidden files are found
  EXPECT_TRUE(p.file_exists("RO", 0));
  EXPECT_FALSE(p.file_exists("DIR", 0));
  EXPECT_FALSE(p.file_exists("old", 0));  // names as passed, no folding
  Handle prog = open_ok(p, "RO");
  EXPECT_TRUE(p.same_file("RO", 0, prog));
  EXPECT_FALSE(p.same_file("OLD", 0, prog));
  p.close(prog);
}

TEST(FakePlatform, OutputLivesUnderATemporaryNameUntilCommit) {
  FakePlatform p;
  p.files["OUT\\OLD"] = file_of("old data");
  p.files["OUT\\OLD"].hidden = true;
  p.files["OUT\\OLD"].date = 0x1111;
  // The 4 is the index where the file name starts, after "OUT\"; the temporary name keeps that
  // directory and wraps the rest as ".OLD.~sfx".
  DosResult c = p.create("OUT\\OLD", 4);
  ASSERT_TRUE(c.ok());
  auto h = static_cast<Handle>(c.value);
  EXPECT_EQ(p.temporary_files(), (std::vector<std::string>{"OUT\\.OLD.~sfx"}));
  EXPECT_EQ(p.write(h, reinterpret_cast<const uint8_t*>("new"), 3).value, 3u);
  p.set_file_time(h, 0x5A2F, 0x6B3C);
  EXPECT_EQ(p.contents("OUT\\OLD"), "old data");  // untouched while the member is written
  EXPECT_EQ(p.files["OUT\\OLD"].date, 0x1111);
  EXPECT_EQ(p.contents("OUT\\.OLD.~sfx"), "new");
  ASSERT_TRUE(p.commit(h).ok());
  EXPECT_EQ(p.contents("OUT\\OLD"), "new");
  const FakePlatform::File& f = p.files["OUT\\OLD"];
  EXPECT_TRUE(f.time_set);
  EXPECT_EQ(f.date, 0x5A2F);
  EXPECT_EQ(f.time, 0x6B3C);
  EXPECT_FALSE(f.hidden);  // a new file with normal attributes
  EXPECT_TRUE(p.temporary_files().empty());
  EXPECT_EQ(p.open_handles(), 0u);
}

TEST(FakePlatform, DiscardAndAFailedCommitLeaveTheOldFile) {
  FakePlatform p;
  p.files["A"] = file_of("old a");
  p.commit_faults["B"] = dos_error::general_failure;
  auto a = static_cast<Handle>(p.create("A", 0).value);
  auto b = static_cast<Handle>(p.create("B", 0).value);
  auto n = static_cast<Handle>(p.create("N", 0).value);
  for (Handle h : {a, b, n}) p.write(h, reinterpret_cast<const uint8_t*>("new"), 3);
  p.discard(a);
  // A failed commit also removes the temporary file and releases the handle: b is never closed,
  // yet no handle is open at the end.
  EXPECT_EQ(p.commit(b).error, dos_error::general_failure);
  p.close(n);  // an output closed without commit is discarded
  EXPECT_EQ(p.contents("A"), "old a");
  EXPECT_FALSE(p.contents("B").has_value());
  EXPECT_FALSE(p.contents("N").has_value());
  EXPECT_TRUE(p.temporary_files().empty());
  EXPECT_EQ(p.open_handles(), 0u);
  // The failed commit is logged, closing n appears as a discard, and writes are not listed.
  EXPECT_EQ(p.calls, (std::vector<std::string>{"create A", "create B", "create N", "discard A",
                                               "commit B", "discard N"}));
}

TEST(FakePlatform, KeysAreEchoedAsHandedOutThenInputEnds) {
  FakePlatform p;
  p.keys = "x7y";
  p.console_out('?');
  EXPECT_EQ(p.key_in_echo(), 'x');
  EXPECT_EQ(p.console, "?x");
  EXPECT_EQ(p.key_in_echo(), '7');
  EXPECT_EQ(p.key_in_echo(), 'y');
  EXPECT_EQ(p.key_in_echo(), -1);
  EXPECT_EQ(p.console, "?x7y");
  FakePlatform q;
  q.keys = "\xFF";
  // The byte must come back as 255; sign-extended it would be -1, the end of input.
  EXPECT_EQ(q.key_in_echo(), 0xFF);
}

TEST(FakePlatform, ProcessDataAndMemory) {
  FakePlatform p;
  p.tail = " /W OUT";
  p.program_path = "C:\\DIR\\PROG.EXE";
  const uint8_t* t = p.command_tail();
  // Seven characters of tail plus the carriage return that ends it.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t), 8), " /W OUT\r");
  const uint8_t* env = p.environment_block();
  // Two zeros for an empty list of strings, then the word 1, low byte first; the program path
  // follows at offset 4.
  EXPECT_EQ(std::memcmp(env, "\0\0\1\0", 4), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(env + 4), "C:\\DIR\\PROG.EXE");
  EXPECT_EQ(p.command_tail(), t);  // unchanged text, same bytes

  p.free_paragraphs = 5000;
  EXPECT_EQ(p.allocate(6000), nullptr);
  uint8_t* a = p.allocate(2514);
  uint8_t* b = p.allocate(1);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
  // Sizes are in paragraphs of 16 bytes, so this fills both blocks to their last byte.
  std::memset(a, 1, 2514 * 16);
  std::memset(b, 2, 16);
  // 2514 + 1 paragraphs are taken; the refused 6000 costs nothing, though it is logged among the
  // allocations.
  EXPECT_EQ(p.largest_free_block(), 5000 - 2515);
  EXPECT_EQ(p.allocations, (std::vector<uint16_t>{6000, 2514, 1}));
  p.resize_own_block(0x400);
  EXPECT_EQ(p.resized_to, 0x400);
}

}  // namespace
}  // namespace sfx
