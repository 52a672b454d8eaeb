// The member step on a recording source and sink: every method decodes the
// same whatever the input chunk and output space; the osize stop hands on
// nothing past osize; the set-up byte's cases; and failures of the source
// and the sink, each ending the member with its code.
#include "archive/member_step.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "codecs/encoder_table.h"
#include "codecs/work_area.h"
#include "format/crc16.h"
#include "sample_data.h"

namespace sfx {
namespace {

using Bytes = std::vector<uint8_t>;

// A member's data from memory; the output collected as the sink takes it.
struct RecordingIo {
  explicit RecordingIo(const Bytes& member_data, uint16_t out_space = decoder_output_max)
      : data(member_data), space(out_space) {}

  const Bytes& data;
  uint16_t space;       // output space offered per call
  int fail_read = -1;   // the read of this number (from 0) fails
  int fail_write = -1;  // the output hand-over of this number fails
  size_t pos = 0;
  int reads = 0, writes = 0;
  Bytes out;
  Bytes scratch = Bytes(decoder_output_max);
  std::vector<uint32_t> progress_told;

  DosResult read(uint8_t* buffer, uint16_t count) {
    if (reads++ == fail_read) return {0, dos_error::general_failure};
    const size_t n = std::min<size_t>(count, data.size() - pos);
    std::copy_n(data.begin() + static_cast<ptrdiff_t>(pos), n, buffer);
    pos += n;
    return {static_cast<uint32_t>(n), 0};
  }
  uint16_t put_stored(const uint8_t* p, uint16_t count) {
    if (writes++ == fail_write) return dos_error::disk_full;
    out.insert(out.end(), p, p + count);
    return 0;
  }
  uint8_t* out_space(uint16_t& count, uint16_t& error) {
    if (writes++ == fail_write) {
      error = dos_error::disk_full;
      return nullptr;
    }
    count = space;
    return scratch.data();
  }
  void took(uint16_t count) { out.insert(out.end(), scratch.begin(), scratch.begin() + count); }
  void progress(uint32_t done) { progress_told.push_back(done); }
};

// The decoders' memory, zeroed, on 64-byte boundaries as the hosts give it.
struct DecoderMemory {
  static constexpr std::align_val_t alignment{64};
  uint8_t* work = new (alignment) uint8_t[work_area_bytes]();
  uint8_t* fast = new (alignment) uint8_t[fast_area_bytes]();
  RunExpander rle{};
  ~DecoderMemory() {
    ::operator delete[](work, alignment);
    ::operator delete[](fast, alignment);
  }
  DecoderContext context() { return {work, &rle, fast}; }
};

struct Member {
  uint8_t method;
  Bytes original;
  Bytes data;  // as stored, the set-up byte included
};

Member packed(uint8_t method, const Bytes& original) {
  return {method, original, find_method(method)->encode(original, {})};
}

MemberOutcome run(const Member& m, RecordingIo& io, uint16_t in_size, uint32_t osize,
                  uint16_t crc) {
  DecoderMemory memory;
  Bytes in_buf(in_size);
  const MemberStep step{.method = *find_storage_method(m.method),
                        .context = memory.context(),
                        .csize = static_cast<uint32_t>(m.data.size()),
                        .osize = osize,
                        .crc = crc,
                        .in_buf = in_buf.data(),
                        .in_buf_size = in_size};
  return run_member_step(step, io);
}

MemberOutcome run(const Member& m, RecordingIo& io, uint16_t in_size = decoder_input_max) {
  return run(m, io, in_size, static_cast<uint32_t>(m.original.size()), crc16_of(m.original));
}

const uint8_t every_method[] = {2, 3, 8, 9, 10, 11};

TEST(MemberStep, EveryMethodDecodesAlikeInAnyChunkAndSpace) {
  const Bytes text = testing::text_like(20000, 3);
  for (const uint8_t method : every_method) {
    const Member m = packed(method, text);
    for (const uint16_t in_size : {1, 7, 4096, int{decoder_input_max}}) {
      for (const uint16_t space : {output_flush_threshold + 1, int{decoder_output_max}}) {
        SCOPED_TRACE(::testing::Message()
                     << "method " << int{method} << ", chunk " << in_size << ", space " << space);
        RecordingIo io{m.data, space};
        const MemberOutcome r = run(m, io, in_size);
        EXPECT_EQ(r.verdict, MemberVerdict::sound);
        EXPECT_EQ(r.produced, text.size());
        EXPECT_TRUE(io.out == text);
        ASSERT_FALSE(io.progress_told.empty());
        EXPECT_EQ(io.progress_told.back(), text.size());
      }
    }
  }
}

// A member that decodes to more than osize stops at the piece that would
// pass it: that piece is told to the bar but never handed on.
TEST(MemberStep, NothingPastOsizeIsHandedOn) {
  const Bytes text = testing::text_like(9000, 5);
  for (const uint8_t method : every_method) {
    const Member m = packed(method, text);
    for (const uint32_t osize : {0u, 1u, 4500u, 8999u}) {
      SCOPED_TRACE(::testing::Message() << "method " << int{method} << ", osize " << osize);
      RecordingIo io{m.data};
      const MemberOutcome r = run(m, io, 1000, osize, crc16_of(text));
      EXPECT_EQ(r.verdict, MemberVerdict::oversized);
      EXPECT_LE(io.out.size(), osize);
      EXPECT_EQ(r.produced, io.out.size());
      EXPECT_TRUE(std::equal(io.out.begin(), io.out.end(), text.begin()));
      ASSERT_FALSE(io.progress_told.empty());
      EXPECT_GT(io.progress_told.back(), osize);
    }
  }
}

TEST(MemberStep, TheCrcDecidesAndThenTheSize) {
  const Bytes text = testing::text_like(3000, 6);
  const uint16_t crc = crc16_of(text);
  const struct {
    const char* what;
    uint32_t osize;
    uint16_t crc;
    MemberVerdict verdict;
  } cases[] = {
      {"sound", 3000, crc, MemberVerdict::sound},
      {"wrong CRC", 3000, static_cast<uint16_t>(crc ^ 1), MemberVerdict::crc_mismatch},
      {"fewer bytes than osize", 3001, crc, MemberVerdict::too_short},
      {"fewer bytes and a wrong CRC", 3001, static_cast<uint16_t>(crc ^ 1),
       MemberVerdict::crc_mismatch},
  };
  for (const uint8_t method : every_method) {
    const Member m = packed(method, text);
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << "method " << int{method} << ": " << c.what);
      RecordingIo io{m.data};
      const MemberOutcome r = run(m, io, decoder_input_max, c.osize, c.crc);
      EXPECT_EQ(r.verdict, c.verdict);
      EXPECT_EQ(r.produced, 3000u);
    }
  }
}

// Method 8's set-up byte: its largest code width, 13 at most.
TEST(MemberStep, TheSetUpByte) {
  const Bytes text = {'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c'};
  const Member good = packed(8, text);
  ASSERT_LE(good.data[0], 13);
  Member wide = good;
  wide.data[0] = 14;
  const Member none{8, text, {}};
  struct Case {
    const char* what;
    const Member& member;
    uint32_t csize;
    MemberVerdict verdict;
    int reads;  // reads the step made
  };
  const Case cases[] = {
      {"a width of 14", wide, static_cast<uint32_t>(wide.data.size()), MemberVerdict::too_many_bits,
       1},
      {"csize 0: nothing is read", good, 0, MemberVerdict::no_setup_byte, 0},
      {"the file ends before it", none, 1, MemberVerdict::no_setup_byte, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DecoderMemory memory;
    Bytes in_buf(512);
    RecordingIo io{c.member.data};
    const MemberStep step{.method = *find_storage_method(8),
                          .context = memory.context(),
                          .csize = c.csize,
                          .osize = static_cast<uint32_t>(text.size()),
                          .crc = crc16_of(text),
                          .in_buf = in_buf.data(),
                          .in_buf_size = 512};
    const MemberOutcome r = run_member_step(step, io);
    EXPECT_EQ(r.verdict, c.verdict);
    EXPECT_EQ(io.reads, c.reads);
    EXPECT_TRUE(io.out.empty());
    if (c.verdict == MemberVerdict::too_many_bits) {
      EXPECT_EQ(r.setup_byte, 14);
    }
  }
}

// A failed read or hand-over ends the member at once with the code given,
// whether it is the set-up byte's read, a chunk's, or the output's.
TEST(MemberStep, FailuresEndTheMemberWithTheirCode) {
  const Bytes text = testing::text_like(30000, 8);
  for (const uint8_t method : every_method) {
    const Member m = packed(method, text);
    for (const int fail : {0, 1, 2}) {
      SCOPED_TRACE(::testing::Message() << "method " << int{method} << ", failure " << fail);
      RecordingIo reading{m.data};
      reading.fail_read = fail;
      const MemberOutcome r = run(m, reading, 1000);
      EXPECT_EQ(r.verdict, MemberVerdict::read_failed);
      EXPECT_EQ(r.error, dos_error::general_failure);
      EXPECT_EQ(reading.reads, fail + 1);  // nothing read after it
      EXPECT_EQ(r.produced, reading.out.size());

      RecordingIo writing{m.data};
      writing.fail_write = fail;
      const MemberOutcome w = run(m, writing, 1000);
      EXPECT_EQ(w.verdict, MemberVerdict::write_failed);
      EXPECT_EQ(w.error, dos_error::disk_full);
      EXPECT_EQ(writing.writes, fail + 1);
    }
  }
}

}  // namespace
}  // namespace sfx
