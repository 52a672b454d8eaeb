/*
 * Runs ReferenceDriver against small lambda decoders with known behaviour and compares the status,
 * the call count, the totals and the bytes handed to the sink with worked-out values. TestIo sits
 * on the driver's other side: it cuts a vector into chunks, offers output space and collects what
 * comes out. The decoders capture the test's locals by reference, so what they record stays
 * visible although the driver works on its own copy of the lambda.
 */
#include "reference_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace sfx {
namespace {

using Bytes = std::vector<uint8_t>;

// What the decoder saw on one call.
struct Seen {
  // Unconsumed input stays where it was, so a call that follows a partial one starts above 0:
  // after 3 of 4 bytes, the offset is 3.
  size_t offset;  // of the input in the input buffer
  uint16_t offered_in;
  uint8_t final;
  bool operator==(const Seen&) const = default;
};

// A member from memory with a fixed chunk and space; the output collected.
struct TestIo {
  TestIo(const Bytes& data, size_t chunk_size, uint16_t space_per_call)
      : input(data), chunk(chunk_size), space(space_per_call) {}

  MemoryInput input;
  size_t chunk;
  uint16_t space;
  Bytes output;
  int fills = 0;
  bool fail_fill = false;
  bool refuse_output = false;

  InputChunk fill(uint8_t* buf, uint16_t cap) {
    ++fills;
    // The driver looks at failed before count and final, so the decoder is not called for this
    // chunk.
    if (fail_fill) return {0, false, true};
    return input.fill(buf, cap, chunk);
  }
  uint16_t out_space() { return space; }
  bool sink(const uint8_t* p, uint16_t n) {
    output.insert(output.end(), p, p + n);
    return !refuse_output;
  }
};

// Copies up to three bytes a call and ends only when a final call brings no
// input, so the calls after the last chunk show.
TEST(ReferenceDriver, FeedsChunksAsTheStubDoes) {
  // Ten bytes arrive as 4, 4 and 2, hence three fills. Of the first 4 the decoder takes 3, then
  // the 1 left at offset 3, and after that the driver fills again. The last chunk is marked final
  // with its 2 bytes, and the empty final call behind it starts at offset 0 again.
  const struct {
    const char* what;
    Bytes data;
    size_t chunk;
    std::vector<Seen> calls;
    int fills;
  } cases[] = {
      {"ten bytes in chunks of four",
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
       4,
       {{0, 4, 0}, {3, 1, 0}, {0, 4, 0}, {3, 1, 0}, {0, 2, 1}, {0, 0, 1}},
       3},
      {"empty member", {}, 4, {{0, 0, 1}}, 1},
      {"one chunk", {7, 8}, 64, {{0, 2, 1}, {0, 0, 1}}, 1},
  };
  for (const auto& c : cases) {
    Bytes in_buf(c.chunk), out_buf(16);
    std::vector<Seen> seen;
    auto copy3 = [&](const uint8_t* in, uint16_t& ic, uint8_t* out, uint16_t& oc, uint8_t final) {
      seen.push_back({static_cast<size_t>(in - in_buf.data()), ic, final});
      const uint16_t n = std::min<uint16_t>({ic, oc, 3});
      std::copy(in, in + n, out);
      const bool end = final && ic == 0;
      ic = oc = n;
      return end ? uint8_t{1} : uint8_t{0};
    };
    TestIo io(c.data, c.chunk, 16);
    ReferenceDriver driver(copy3, io, in_buf, out_buf);
    EXPECT_EQ(driver.run(), DriveStatus::done) << c.what;
    EXPECT_EQ(seen, c.calls) << c.what;
    EXPECT_EQ(io.fills, c.fills) << c.what;
    EXPECT_EQ(io.output, c.data) << c.what;
    const DriveOutcome o = driver.outcome();
    EXPECT_EQ(o.calls, c.calls.size()) << c.what;
    EXPECT_EQ(o.consumed, c.data.size()) << c.what;
    EXPECT_EQ(o.produced, c.data.size()) << c.what;
  }
}

// A scripted decoder: each call returns the counts and value it is given,
// whatever was offered; the last entry repeats.
struct Reply {
  int in, out;  // -1: all that was offered, -2: one more than offered
  uint8_t returned;
};

// The driver tests in a fixed order: counts, return value, sink, done, progress, limits. "returns
// 2" therefore reports counts within the offer to get as far as the return value, and "produces
// without end" makes 1 byte a call, so its limit of 1000 falls on call 1000.
TEST(ReferenceDriver, ReportsHowARunEnds) {
  const struct {
    const char* what;
    std::vector<Reply> replies;
    size_t data_size, chunk;
    DriveLimits limits;
    bool fail_fill, refuse_output;
    DriveStatus status;
    uint64_t calls;
  } cases[] = {
      {"consumes more than offered",
       {{-2, 0, 0}},
       8,
       8,
       {},
       false,
       false,
       DriveStatus::over_consumed,
       1},
      {"produces more than offered",
       {{0, -2, 0}},
       8,
       8,
       {},
       false,
       false,
       DriveStatus::over_produced,
       1},
      {"returns 2", {{1, 1, 2}}, 8, 8, {}, false, false, DriveStatus::bad_return, 1},
      {"stalls before the last chunk",
       {{1, 0, 0}, {0, 0, 0}},
       8,
       4,
       {UINT64_MAX, 100},
       false,
       false,
       DriveStatus::no_progress,
       2},
      {"stalls at the end of the input",
       {{-1, 0, 0}, {0, 0, 0}},
       8,
       8,
       {UINT64_MAX, 100},
       false,
       false,
       DriveStatus::no_progress,
       2},
      {"produces without end",
       {{0, 1, 0}},
       8,
       8,
       {1000, UINT64_MAX},
       false,
       false,
       DriveStatus::output_limit,
       1000},
      {"calls without end",
       {{0, 1, 0}},
       8,
       8,
       {UINT64_MAX, 77},
       false,
       false,
       DriveStatus::call_limit,
       77},
      {"source fails", {{-1, 0, 1}}, 8, 8, {}, true, false, DriveStatus::source_failed, 0},
      {"sink refuses", {{-1, 5, 0}}, 8, 8, {}, false, true, DriveStatus::sink_stopped, 1},
      {"done on the first call", {{3, 2, 1}}, 8, 8, {}, false, false, DriveStatus::done, 1},
  };
  for (const auto& c : cases) {
    const Bytes data(c.data_size, 0x41);
    Bytes in_buf(c.chunk), out_buf(64);
    size_t next = 0;
    auto scripted = [&](const uint8_t*, uint16_t& ic, uint8_t*, uint16_t& oc, uint8_t) {
      // next goes on counting after the script's last entry is reached, so it doubles as the
      // number of decoder calls compared below.
      const Reply& r = c.replies[std::min(next++, c.replies.size() - 1)];
      auto count = [](int v, uint16_t offered) {
        return static_cast<uint16_t>(v == -1 ? offered : v == -2 ? offered + 1 : v);
      };
      ic = count(r.in, ic);
      oc = count(r.out, oc);
      return r.returned;
    };
    TestIo io(data, c.chunk, 64);
    io.fail_fill = c.fail_fill;
    io.refuse_output = c.refuse_output;
    ReferenceDriver driver(scripted, io, in_buf, out_buf, c.limits);
    EXPECT_EQ(driver.run(), c.status) << c.what;
    EXPECT_EQ(driver.outcome().status, c.status) << c.what;
    EXPECT_EQ(driver.outcome().calls, c.calls) << c.what;
    EXPECT_EQ(next, c.calls) << c.what;
    // An over-reported call hands nothing to the sink.
    if (c.status == DriveStatus::over_produced || c.status == DriveStatus::over_consumed) {
      EXPECT_TRUE(io.output.empty()) << c.what;
    }
  }
}

TEST(ReferenceDriver, ACallAfterTheEndIsRefusedWithoutCallingTheDecoder) {
  const Bytes data = {1, 2, 3};
  Bytes in_buf(8), out_buf(8);
  int calls = 0;
  // ic is left at the count offered, which reports all the input as consumed.
  auto whole = [&](const uint8_t*, uint16_t&, uint8_t*, uint16_t& oc, uint8_t) {
    ++calls;
    oc = 0;
    return uint8_t{1};
  };
  TestIo io(data, 8, 8);
  ReferenceDriver driver(whole, io, in_buf, out_buf);
  EXPECT_EQ(driver.step(), DriveStatus::done);
  EXPECT_EQ(driver.step(), DriveStatus::call_after_done);
  EXPECT_EQ(driver.run(), DriveStatus::call_after_done);
  EXPECT_EQ(calls, 1);
  // A refused step does not store its status, so the outcome still tells how the run ended.
  EXPECT_EQ(driver.outcome().status, DriveStatus::done);
}

TEST(ReferenceDriver, DriveFromMemoryVariesChunksAndSpacePerCall) {
  Bytes data(1000);
  // Neighbouring bytes differ and the pattern repeats after 256, so a lost or doubled piece
  // changes the output.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  Bytes in_buf(64), out_buf(64), output;
  std::vector<uint16_t> spaces;
  size_t chunk = 0;
  uint16_t space = 0;
  auto copy = [&](const uint8_t* in, uint16_t& ic, uint8_t* out, uint16_t& oc, uint8_t final) {
    spaces.push_back(oc);
    const uint16_t n = std::min(ic, oc);
    std::copy(in, in + n, out);
    // Must be computed before ic is overwritten with n; afterwards n == ic would hold on every
    // call and a partial final call would end the run early.
    const bool end = final && n == ic;
    ic = oc = n;
    return end ? uint8_t{1} : uint8_t{0};
  };
  // Chunks grow from 1 to 64 and start over at 1; space does the same from 1 to 9, so the two
  // cycles drift against each other.
  const DriveOutcome o = drive_from_memory(
      copy, data, in_buf, out_buf, [&] { return chunk = chunk % 64 + 1; },
      [&] { return space = static_cast<uint16_t>(space % 9 + 1); },
      [&](const uint8_t* p, uint16_t n) {
        output.insert(output.end(), p, p + n);
        return true;
      });
  EXPECT_EQ(o.status, DriveStatus::done);
  EXPECT_EQ(output, data);
  EXPECT_EQ(o.consumed, data.size());
  ASSERT_GE(spaces.size(), 9u);
  EXPECT_EQ(spaces[0], 1);
  EXPECT_EQ(spaces[8], 9);
}

#ifdef SFX_DRIVER_ASAN
// Under AddressSanitizer the bytes outside those offered are poisoned while
// the decoder runs: each look outside them is reported where it happens.
TEST(ReferenceDriverDeathTest, LooksOutsideTheOfferedBytesAreCaught) {
  enum Look { past_input, consumed_input, past_space };
  // The three looks land inside the 64-byte vectors, so poisoning alone can report them. On the
  // second call in points at byte 16 and ic is 4: p[ic] is byte 20, just past the chunk, and
  // p[-16] is byte 0, already consumed; out[oc] is byte 32 of the output.
  auto run = [](Look look) {
    const Bytes data(64, 0x41);
    Bytes in_buf(64), out_buf(64);
    int call = 0;
    auto peek = [&](const uint8_t* in, uint16_t& ic, uint8_t* out, uint16_t& oc, uint8_t) {
      if (++call == 1) {  // consume 16 of the 20 offered
        ic = 16;
        oc = 0;
        return uint8_t{0};
      }
      // volatile keeps the compiler from dropping reads whose value is not used.
      const volatile uint8_t* p = in;
      if (look == past_input) (void)p[ic];
      if (look == consumed_input) (void)p[-16];
      if (look == past_space) out[oc] = 0;
      return uint8_t{1};
    };
    TestIo io(data, 20, 32);
    ReferenceDriver driver(peek, io, in_buf, out_buf);
    driver.run();
  };
  EXPECT_DEATH(run(past_input), "use-after-poison");
  EXPECT_DEATH(run(consumed_input), "use-after-poison");
  EXPECT_DEATH(run(past_space), "use-after-poison");
}
#endif

}  // namespace
}  // namespace sfx
