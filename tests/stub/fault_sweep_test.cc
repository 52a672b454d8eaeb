// Fault sweeps over a whole run on the fake platform: an archive with a
// member of every method, and in turn a read error at each read, a failing
// and a short write at each write, a create failure with a low and a high
// code at each member. A fault-free run, recorded call by call, gives the
// expectation: the console up to the call that failed, then the message;
// the members finished before it intact, the rest absent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_fixture.h"
#include "codecs/lzw/encoder.h"
#include "codecs/m10/encoder.h"
#include "codecs/m11/encoder.h"
#include "codecs/rle/encoder.h"
#include "sample_data.h"

namespace sfx::testing {
namespace {

// Buffers of 1024 (in) and 6656 (out) bytes, so that every member takes
// several reads and writes: 2514 paragraphs of work area, then 880 free.
constexpr uint16_t small_memory = 2514 + 880;

// What the fault-free run saw at one read or write call.
struct CallPoint {
  size_t console_length;  // console bytes printed before the call
  size_t members_closed;  // member outputs committed or discarded before the call
  bool in_member_loop;    // the second open has happened
  uint16_t count;         // bytes asked for
};

// A fake host that notes, at every read and write, how far the run was.
class RecordingHost : public FakePlatform {
 public:
  std::vector<CallPoint> reads, writes;

  DosResult read(Handle h, uint8_t* buffer, uint16_t count) override {
    reads.push_back(point(count));
    return FakePlatform::read(h, buffer, count);
  }
  DosResult write(Handle h, const uint8_t* buffer, uint16_t count) override {
    writes.push_back(point(count));
    return FakePlatform::write(h, buffer, count);
  }
  DosResult open_read(const char* name) override {
    ++opens_;
    return FakePlatform::open_read(name);
  }
  DosResult commit(Handle h) override {
    ++closed_;
    return FakePlatform::commit(h);
  }
  void discard(Handle h) override {
    ++closed_;
    FakePlatform::discard(h);
  }

 private:
  CallPoint point(uint16_t count) const { return {console.size(), closed_, opens_ >= 2, count}; }
  unsigned opens_ = 0;
  size_t closed_ = 0;
};

struct Member {
  std::string name;
  Bytes original;
};

// One member of each method, several KB each.
std::vector<MemberSpec> sweep_members(std::vector<Member>* originals) {
  std::vector<MemberSpec> specs;
  auto add = [&](const std::string& name, uint8_t method, const Bytes& original,
                 const Bytes& packed) {
    MemberSpec m;
    m.name = name;
    m.method = method;
    m.original = original;
    m.stored = packed;
    specs.push_back(m);
    originals->push_back({name, original});
  };
  const Bytes text = text_like(9000, 3);
  const Bytes binary = binary_like(7000, 4);
  Bytes runs;
  for (int i = 0; i < 40; ++i)
    runs.insert(runs.end(), static_cast<size_t>(100 + 37 * i),
                static_cast<uint8_t>(i % 3 ? 'a' + i : 0x90));
  add("STORED.TXT", 2, text_like(3000, 5), text_like(3000, 5));
  add("RUNS.BIN", 3, runs, rle_encode(runs));
  add("LZW8.TXT", 8, text, method8_encode(text, 12));
  add("LZW9.BIN", 9, binary, method9_encode(binary));
  add("M10.TXT", 10, text, m10_encode(text));
  add("M11.BIN", 11, binary, m11_encode(binary));
  return specs;
}

class FaultSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    archive_ = archive_of(sweep_members(&members_));
    RecordingHost& host = clean_;
    prepare(host);
    status_ = run(host);
    ASSERT_EQ(status_, 0) << host.console;
    for (const Member& m : members_)
      ASSERT_EQ(host.contents(m.name), std::string(m.original.begin(), m.original.end())) << m.name;
    for (const Member& m : members_) clean_lines_ += finished_line(m.name);
    ASSERT_EQ(host.console, clean_lines_);
  }

  void prepare(FakePlatform& host) const {
    Bytes program(fake_stub_size, 0x4D);
    append(program, archive_);
    host.files["SFX.EXE"].data = program;
    host.free_paragraphs = small_memory;
  }

  static uint8_t run(FakePlatform& host) {
    Stub stub(host);
    stub.config.archive_offset = fake_stub_size;
    std::strcpy(stub.config.fallback_name, "SFX.EXE");
    return stub_entry(stub);
  }

  // Members before `intact` are there as extracted, the others are absent.
  void expect_files(const FakePlatform& host, size_t intact, const std::string& where) const {
    for (size_t i = 0; i < members_.size(); ++i) {
      const Member& m = members_[i];
      if (i < intact)
        EXPECT_EQ(host.contents(m.name), std::string(m.original.begin(), m.original.end()))
            << where << ": " << m.name;
      else
        EXPECT_FALSE(host.contents(m.name).has_value())
            << where << ": " << m.name << " left behind";
    }
  }

  Bytes archive_;
  std::vector<Member> members_;
  RecordingHost clean_;
  uint8_t status_ = 0;
  std::string clean_lines_;
};

TEST_F(FaultSweep, ReadErrorAtEachRead) {
  ASSERT_GT(clean_.reads.size(), 3 * members_.size());
  const size_t scan_reads = members_.size() + 1;  // every header and the end marker
  for (size_t call = 1; call <= clean_.reads.size(); ++call) {
    const CallPoint& at = clean_.reads[call - 1];
    const std::string where = "read " + std::to_string(call);
    FakePlatform host;
    prepare(host);
    FakePlatform::Fault f;
    f.at_call = static_cast<uint32_t>(call);
    f.error = dos_error::general_failure;
    host.read_faults.push_back(f);
    EXPECT_EQ(run(host), 7) << where;
    if (at.in_member_loop) {
      // The member at hand fails and the run ends with it.
      EXPECT_EQ(host.console, clean_.console.substr(0, at.console_length) + "Disk Error\r\n")
          << where;
      expect_files(host, at.members_closed, where);
    } else if (call > scan_reads) {
      // The records behind the end marker: the first member is still
      // extracted, then the status of 7 ends the loop.
      EXPECT_EQ(host.console, "Disk Error\r\n" + finished_line(members_[0].name)) << where;
      expect_files(host, 1, where);
    } else {
      // The scan pass ends at the failed header, so the records are looked
      // for in the wrong place (whatever that shows); the member loop
      // extracts the first member and ends.
      EXPECT_EQ(host.console.rfind("Disk Error\r\n", 0), 0u) << where;
      const std::string first = finished_line(members_[0].name);
      ASSERT_GE(host.console.size(), first.size()) << where;
      EXPECT_EQ(host.console.substr(host.console.size() - first.size()), first) << where;
      EXPECT_EQ(host.console.find("Expanding "), host.console.size() - first.size()) << where;
      expect_files(host, 1, where);
    }
  }
}

TEST_F(FaultSweep, FailingAndShortWriteAtEachWrite) {
  ASSERT_GT(clean_.writes.size(), members_.size());
  struct Kind {
    bool short_write;
    uint16_t error;
    const char* message;
  };
  const Kind kinds[] = {
      {false, dos_error::general_failure, "Disk Error\r\n"},
      {false, dos_error::invalid_drive, "Invalid drive\r\n"},
      {true, 0, "Disk full or write error\r\n"},
  };
  for (const Kind& kind : kinds) {
    for (size_t call = 1; call <= clean_.writes.size(); ++call) {
      const CallPoint& at = clean_.writes[call - 1];
      const std::string where = std::string(kind.message) + " at write " + std::to_string(call);
      FakePlatform host;
      prepare(host);
      FakePlatform::Fault f;
      f.at_call = static_cast<uint32_t>(call);
      f.short_write = kind.short_write;
      if (!kind.short_write) f.error = kind.error;
      host.write_faults.push_back(f);
      if (kind.short_write && at.count == 0) {
        // The final write of a stored member has nothing left to store, so
        // it cannot fall short.
        EXPECT_EQ(run(host), 0) << where;
        EXPECT_EQ(host.console, clean_.console) << where;
        continue;
      }
      EXPECT_EQ(run(host), 7) << where;
      EXPECT_EQ(host.console, clean_.console.substr(0, at.console_length) + kind.message) << where;
      expect_files(host, at.members_closed, where);
      EXPECT_EQ(host.write_calls, call) << where << ": writes went on after the failure";
    }
  }
}

TEST_F(FaultSweep, CreateFailureAtEachMember) {
  for (size_t i = 0; i < members_.size(); ++i) {
    const std::string& name = members_[i].name;
    std::string before;
    for (size_t k = 0; k < i; ++k) before += finished_line(members_[k].name);
    std::string after;
    for (size_t k = i + 1; k < members_.size(); ++k) after += finished_line(members_[k].name);

    // A low code: "Could not open " and the path, status 1, the member
    // skipped and the run going on.
    FakePlatform low;
    prepare(low);
    low.create_faults[name] = dos_error::path_not_found;
    EXPECT_EQ(run(low), 1) << name;
    EXPECT_EQ(low.console, before + "Could not open " + name + "\r\n" + after) << name;
    for (size_t k = 0; k < members_.size(); ++k)
      EXPECT_EQ(low.contents(members_[k].name).has_value(), k != i)
          << name << ": " << members_[k].name;

    // A high code: the error table, status 7, and the run ends there.
    FakePlatform high;
    prepare(high);
    high.create_faults[name] = dos_error::general_failure;
    EXPECT_EQ(run(high), 7) << name;
    EXPECT_EQ(high.console, before + "Disk Error\r\n") << name;
    expect_files(high, i, name);
  }
}

}  // namespace
}  // namespace sfx::testing
