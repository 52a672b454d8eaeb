// Methods 8 and 9 decoders, the fast one and the work-area one, each
// through the same cases: hand-made code streams for each rule of the
// format, split invariance over varied encoded inputs, and damaged data.
#include "codecs/lzw/decoder.h"
#include "codecs/lzw/work_area_decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "codecs/lzw/encoder.h"
#include "codecs/rle/decoder.h"
#include "codecs/rle/encoder.h"
#include "decoder_harness.h"
#include "reference_driver.h"
#include "sample_data.h"
#include "util/bit_writer.h"

namespace sfx {
namespace {

using testing::Bytes;

constexpr unsigned clear_code = 256;

// Packs codes as the format does: least significant bit first, 8 codes to a
// group of `width` bytes. pad() fills the rest of the group, the part the
// decoder must skip; bytes() cuts the last group to the bytes it uses.
class CodeWriter {
 public:
  CodeWriter& put(unsigned code) {
    bits_.put(code, width_);
    if (++codes_ == 8) codes_ = 0;
    return *this;
  }
  CodeWriter& put(const std::string& literals) {
    for (unsigned char c : literals) put(c);
    return *this;
  }
  // Fills the rest of the group with the bits of `fill`, then continues at
  // `width` bits per code.
  CodeWriter& pad(uint8_t fill, unsigned width) {
    if (codes_ > 0) {
      const uint64_t end = bits_.bit_count() - codes_ * width_ + 8 * width_;
      const unsigned used = bits_.bit_count() % 8;
      if (used > 0) bits_.put(fill >> used, 8 - used);
      while (bits_.bit_count() < end) bits_.put(fill, 8);
      codes_ = 0;
    }
    width_ = width;
    return *this;
  }
  CodeWriter& raw(uint8_t b) {  // a whole byte, at a byte boundary
    bits_.put(b, 8);
    return *this;
  }
  Bytes bytes() const { return bits_.bytes(); }

 private:
  BitWriter bits_;
  unsigned codes_ = 0;
  unsigned width_ = 9;
};

// The fast decoder with its fast-path memory, or the work-area decoder.
enum class Mode { fast, work_area };
const char* mode_name(Mode m) { return m == Mode::fast ? "Fast" : "WorkArea"; }
void PrintTo(Mode m, std::ostream* os) { *os << mode_name(m); }

// A work area of exactly the state's size (for the work-area decoder the
// format's part alone) and the fast-path memory, filled with junk first:
// the decoder must not depend on what an earlier member left there.
struct WorkArea {
  explicit WorkArea(Mode m, uint32_t junk_seed = 7)
      : mode(m),
        bytes(m == Mode::fast ? lzw_state_bytes : lzw_work_area_state_bytes),
        fast(m == Mode::fast ? lzw_fast_bytes : 0) {
    std::mt19937 rng(junk_seed);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    for (auto& b : fast) b = static_cast<uint8_t>(rng());
  }
  void init(uint16_t width_max, uint8_t run_flag) {
    if (mode == Mode::fast)
      lzw_init(bytes.data(), fast.data(), width_max, run_flag);
    else
      lzw_work_area_init(bytes.data(), width_max, run_flag);
  }
  StateBlockDecoder decoder() {
    return {mode == Mode::fast ? lzw_decode : lzw_work_area_decode, bytes.data()};
  }
  Mode mode;
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> fast;
};

testing::DriveResult decode(Mode mode, const Bytes& in, uint16_t width_max, uint8_t run_flag,
                            size_t chunk, uint16_t space, uint32_t junk_seed = 7) {
  WorkArea work(mode, junk_seed);
  work.init(width_max, run_flag);
  return testing::drive_decoder(work.decoder(), in, chunk, space);
}

class LzwDecoder : public ::testing::TestWithParam<Mode> {};

Bytes str(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// 256 single-byte codes a b c ... (cycling through the alphabet): the last
// of them defines entry 511, so the width is 10 from the next code on.
const std::string& first_256() {
  static const std::string s = [] {
    std::string r;
    for (int k = 0; k < 256; ++k) r += static_cast<char>('a' + k % 26);
    return r;
  }();
  return s;
}

struct Case {
  const char* what;
  uint16_t width_max;
  uint8_t run_flag;
  Bytes in;
  Bytes out;
};

std::vector<Case> hand_made_cases() {
  const std::string& l = first_256();
  const std::string l255 = l.substr(254, 1), l256 = l.substr(255, 1);
  std::vector<Case> cases;
  cases.push_back({"worked example: 65 66 257 259 in one short group, 259 is KwKwK",
                   13,
                   0,
                   {0x41, 0x84, 0x04, 0x1C, 0x08},
                   str("ABABABA")});
  cases.push_back({"empty member", 13, 0, {}, {}});
  cases.push_back({"one byte after the last full group is ignored", 13, 0,
                   cat(CodeWriter().put("ABCDEFGH").bytes(), {0xFF}), str("ABCDEFGH")});
  cases.push_back({"clear as the eighth code: the next group follows directly", 13, 0,
                   CodeWriter()
                       .put("ABCDEFG")
                       .put(clear_code)  // eighth code: the group is full, no padding
                       .put("HI")        // H defines the dummy 256, I defines 257 = HI
                       .put(257)
                       .bytes(),
                   str("ABCDEFGHIHI")});
  cases.push_back({"the code that defines entry 511 is the last 9-bit one; a clear in mid-group",
                   13, 0,
                   CodeWriter()
                       .put(l)           // entries 257..511 = pairs of neighbours
                       .pad(0, 10)       // (256 codes fill 32 groups: no padding)
                       .put(511)         // 10 bits: l255 l256; defines 512 = l256 l255
                       .put(512)         // l256 l255; defines 513 = l255 l256 l256
                       .put(clear_code)  // in mid-group: the rest is skipped
                       .pad(0xFF, 9)     // junk bits that must not be read
                       .put("xy")        // back to 9 bits
                       .put(257)         // the first entry after the clear: xy
                       .bytes(),
                   str(l + l255 + l256 + l256 + l255 + "xyxy")});
  cases.push_back({"width_max 9 still grows to 10 bits at 512, but adds no entries", 9, 1,
                   CodeWriter()
                       .put(l)
                       .pad(0, 10)
                       .put(511)  // l255 l256; the table is full: nothing defined
                       .put(512)  // not defined: previous string + its first byte
                       .bytes(),
                   str(l + l255 + l256 + l255 + l256 + l255)});
  cases.push_back({"an unusable code ends the member; the rest is ignored", 13, 0,
                   CodeWriter()
                       .put('A')
                       .put(300)  // above next_code: falls back to A + A; old_code = 300
                       .put(400)  // above next_code, and so is old_code: the end
                       .put("BCD")
                       .bytes(),
                   str("AAA")});
  cases.push_back({"a prefix chain that never ends (damaged data) ends the member", 13, 0,
                   CodeWriter()
                       .put('A')  // defines the dummy 256
                       .put(258)  // above next_code 257: A A; 257 = (A, A), old_code = 258
                       .put(257)  // A A; 258 = (258, A): its own prefix
                       .put(258)  // a chain through 258 forever: nothing written
                       .put("BC")
                       .bytes(),
                   str("AAAAA")});
  cases.push_back({"method 9 writes 0x90 as it is",
                   13,
                   0,
                   CodeWriter().put('A').put(0x90).put(5).bytes(),
                   {0x41, 0x90, 0x05}});
  cases.push_back({"method 8: escape and count in different strings; a lone 0x90 at the end", 13, 1,
                   CodeWriter()
                       .put('A')
                       .put(0x90)
                       .put(5)    // 0x90 5: four more A
                       .put(258)  // entry 258 = 0x90 5: four more A
                       .put(257)  // entry 257 = A 0x90: an A, then a lone 0x90
                       .bytes(),
                   Bytes(10, 'A')});
  cases.push_back({"method 8: runs longer than the output space; 0x90 0x00 keeps the literal", 12,
                   1,
                   CodeWriter()
                       .put('A')
                       .put(0x90)
                       .put(0xFF)  // 254 more A
                       .put(258)   // 0x90 0xFF: 254 more A
                       .put(0x90)
                       .put(0)  // one 0x90
                       .put(0x90)
                       .put(3)  // two more A, not 0x90
                       .bytes(),
                   cat(cat(Bytes(509, 'A'), {0x90}), {'A', 'A'})});
  return cases;
}

TEST_P(LzwDecoder, HandMadeStreamsInOnePieceAndSplit) {
  for (const Case& c : hand_made_cases()) {
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{4096}}) {
      for (uint16_t space : {uint16_t{1}, uint16_t{2}, uint16_t{3}, uint16_t{501}}) {
        const auto r = decode(GetParam(), c.in, c.width_max, c.run_flag, chunk, space);
        EXPECT_TRUE(r.done) << c.what << " chunk " << chunk << " space " << space;
        EXPECT_EQ(r.output, c.out) << c.what << " chunk " << chunk << " space " << space;
      }
    }
  }
}

TEST_P(LzwDecoder, WorkedExampleGathersTheGroupInCarry) {
  // One byte per call: four calls keep the group in carry and consume their
  // byte; the fifth completes it and decodes.
  WorkArea work(GetParam());
  work.init(13, 0);
  const Bytes in = {0x41, 0x84, 0x04, 0x1C, 0x08};
  Bytes out(600);
  for (int i = 0; i < 4; ++i) {
    uint16_t ic = 1, oc = 600;
    EXPECT_EQ(work.decoder()(&in[i], ic, out.data(), oc, 0), 0);
    EXPECT_EQ(ic, 1);
    EXPECT_EQ(oc, 0);
  }
  uint16_t ic = 1, oc = 600;
  EXPECT_EQ(work.decoder()(&in[4], ic, out.data(), oc, 1), 1);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + oc), str("ABABABA"));
}

struct Method {
  const char* name;
  uint16_t width_max;  // 0: method 3
  uint8_t run_flag;
  Bytes (*encode)(const Bytes&);
};

// Each encoded input decodes to the same bytes however its input and output
// are cut into calls.
TEST_P(LzwDecoder, SplitInvariance) {
  const struct {
    const char* name;
    Bytes data;
  } inputs[] = {
      {"text", testing::text_like(12000)},
      {"binary", testing::binary_like(9000)},
      {"runs", testing::runs(20000)},
      {"0x90-heavy", testing::escape_heavy(6000)},
      {"random, fills the table and clears", testing::random_bytes(40000)},
      {"empty", {}},
  };
  const Method methods[] = {
      {"method 9", 13, 0, [](const Bytes& d) { return method9_encode(d); }},
      {"method 8 width 9", 9, 1, [](const Bytes& d) { return lzw_encode(rle_encode(d), 9); }},
      {"method 8 width 12", 12, 1, [](const Bytes& d) { return lzw_encode(rle_encode(d), 12); }},
      {"method 3", 0, 0, [](const Bytes& d) { return rle_encode(d); }},
  };
  for (const auto& input : inputs) {
    for (const Method& m : methods) {
      const Bytes packed = m.encode(input.data);
      for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{64}, size_t{4096}}) {
        for (uint16_t space : {uint16_t{1}, uint16_t{2}, uint16_t{501}, uint16_t{4096}}) {
          testing::DriveResult r;
          if (m.width_max == 0) {
            RunExpander rle;
            rle.rle_last = 'Z';  // left by an earlier member: must not matter
            rle_init(rle);
            r = testing::drive_decoder([&](const uint8_t* i, uint16_t& ic, uint8_t* o, uint16_t& oc,
                                           uint8_t f) { return rle_decode(rle, i, ic, o, oc, f); },
                                       packed, chunk, space);
          } else {
            r = decode(GetParam(), packed, m.width_max, m.run_flag, chunk, space);
          }
          ASSERT_TRUE(r.done) << input.name << ", " << m.name << ", chunk " << chunk << ", space "
                              << space;
          ASSERT_TRUE(r.output == input.data)
              << input.name << ", " << m.name << ", chunk " << chunk << ", space " << space;
        }
      }
    }
  }
}

// Decodes through the reference driver with an input buffer of the chunk's
// size and an output buffer of the space's, so that the sanitizer sees any
// access past them. Returns the output, or sets `fault` to how the run broke.
Bytes decode_exact(Mode mode, const Bytes& in, uint16_t width_max, uint8_t run_flag, size_t chunk,
                   uint16_t space, std::string* fault) {
  WorkArea work(mode, 11);
  work.init(width_max, run_flag);
  Bytes output;
  std::vector<uint8_t> in_buf(std::min<size_t>(chunk, 0xFFFF));
  std::vector<uint8_t> out(space);
  const DriveOutcome o = drive_from_memory(
      work.decoder(), in, in_buf, out, [&] { return chunk; }, [&] { return space; },
      [&](const uint8_t* p, uint16_t n) {
        output.insert(output.end(), p, p + n);
        return true;
      },
      DriveLimits{256u << 20, 50'000'000});
  if (o.status != DriveStatus::done) *fault = drive_status_text(o.status);
  return output;
}

TEST_P(LzwDecoder, DamagedDataStaysInBoundsAndEnds) {
  std::mt19937 rng(99);
  for (int t = 0; t < 300; ++t) {
    // Random bytes, or an encoded stream with a few bytes flipped.
    Bytes in;
    if (t % 2 == 0) {
      in = testing::random_bytes(rng() % 3000, static_cast<uint32_t>(t));
    } else {
      in = method9_encode(testing::text_like(2000 + rng() % 20000, static_cast<uint32_t>(t)));
      for (int k = 0; k < 3; ++k) in[rng() % in.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
    }
    const auto width = static_cast<uint16_t>(rng() % 14);
    const auto run_flag = static_cast<uint8_t>(rng() % 2);
    std::string fault;
    const Bytes whole = decode_exact(GetParam(), in, width, run_flag, 65024, 4096, &fault);
    ASSERT_EQ(fault, "") << "case " << t;
    const Bytes split =
        decode_exact(GetParam(), in, width, run_flag, 1 + rng() % 13, 1 + rng() % 600, &fault);
    ASSERT_EQ(fault, "") << "case " << t;
    ASSERT_TRUE(split == whole) << "case " << t;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, LzwDecoder, ::testing::Values(Mode::fast, Mode::work_area),
                         [](const auto& info) { return std::string(mode_name(info.param)); });

}  // namespace
}  // namespace sfx
