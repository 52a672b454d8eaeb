// The methods 8 and 9 decoders, the fast one and the work-area one, against
// the reference decoder (tests/reference): call by call the same bytes
// consumed and produced and the same result, on well-formed, damaged and
// random streams, one member after another in one state block, split in
// many ways.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codecs/lzw/decoder.h"
#include "codecs/lzw/encoder.h"
#include "codecs/lzw/work_area_decoder.h"
#include "codecs/rle/encoder.h"
#include "reference/lockstep.h"
#include "reference/lzw_ref.h"
#include "sample_data.h"

namespace sfx {
namespace {

using testing::Bytes;

// Chunks of 1..chunk_max bytes and output spaces of space_lo..space_hi,
// drawn from a seeded generator; both decoders get a copy.
struct SplitPlan {
  std::mt19937 rng;
  uint16_t chunk_max;
  uint16_t space_lo, space_hi;
  uint16_t next_chunk() { return static_cast<uint16_t>(1 + rng() % chunk_max); }
  uint16_t next_out() {
    return static_cast<uint16_t>(space_lo + rng() % (space_hi - space_lo + 1u));
  }
};

struct Split {
  uint16_t chunk_max;
  uint16_t space_lo, space_hi;
};
constexpr Split splits[] = {
    {65024, 4096, 4096},  // as the stub feeds a member from its largest buffers
    {1, 1, 1},            // a byte at a time both ways
    {13, 1, 600},         // groups cut everywhere, spaces from one byte up
    {4096, 501, 4096},    // the stub's range of output spaces
};

struct Member {
  std::string what;
  uint16_t width_max;
  uint8_t run_flag;
  Bytes data;
};

// The fast decoder with its fast-path memory, or the work-area decoder in
// a state block of the format's size alone.
enum class Mode { fast, work_area };

// Decodes the members in turn with the decoder and the reference, each
// keeping one state block (junk at first) and the fast decoder one
// fast-path memory, as in a run of the stub; fails at the first call on
// which they differ.
void expect_same(Mode mode, const std::vector<Member>& members, const Split& split, uint32_t seed) {
  std::mt19937 junk(seed);
  const bool fast_mode = mode == Mode::fast;
  Bytes state(fast_mode ? lzw_state_bytes : lzw_work_area_state_bytes), fast(lzw_fast_bytes);
  for (uint8_t& b : state) b = static_cast<uint8_t>(junk());
  for (uint8_t& b : fast) b = static_cast<uint8_t>(junk());
  Bytes ref_state = state;
  ref_state.resize(lzw_state_bytes);
  for (const Member& m : members) {
    if (fast_mode)
      lzw_init(state.data(), fast.data(), m.width_max, m.run_flag);
    else
      lzw_work_area_init(state.data(), m.width_max, m.run_flag);
    ref::lzw_init(ref_state.data(), m.width_max, m.run_flag);
    const SplitPlan plan{std::mt19937(seed), split.chunk_max, split.space_lo, split.space_hi};
    const ref::LockstepOutcome o = ref::run_lockstep(
        StateBlockDecoder{fast_mode ? lzw_decode : lzw_work_area_decode, state.data()},
        StateBlockDecoder{ref::lzw_decode, ref_state.data()}, m.data, plan, split.chunk_max, 4096,
        DriveLimits{64u << 20, 50'000'000});
    const std::string where = std::string(fast_mode ? "fast: " : "work area: ") + m.what +
                              ", chunks up to " + std::to_string(split.chunk_max) + ", spaces " +
                              std::to_string(split.space_lo) + ".." +
                              std::to_string(split.space_hi) + ", seed " + std::to_string(seed);
    ASSERT_TRUE(o.same) << o.what << " differ at call " << o.call << ": " << where;
    const DriveStatus status = o.decoder.status;
    ASSERT_TRUE(status == DriveStatus::done || status == DriveStatus::output_limit)
        << drive_status_text(status) << ": " << where;
  }
}

// Runs of one byte that grow past the history, from few codes: strings
// slide out of it and come back by their chains.
Bytes long_runs() {
  Bytes out;
  for (size_t i = 0; out.size() < (2500u << 10); ++i)
    out.insert(out.end(), 20000 + 977 * (i % 7), static_cast<uint8_t>('a' + i % 5));
  return out;
}

std::vector<Member> well_formed() {
  const struct {
    const char* name;
    Bytes data;
  } inputs[] = {
      {"text", testing::text_like(60000)},
      {"binary", testing::binary_like(40000)},
      {"runs", testing::runs(50000)},
      {"0x90-heavy", testing::escape_heavy(20000)},
      {"random, fills the table and clears", testing::random_bytes(50000)},
      {"long runs", long_runs()},
  };
  std::vector<Member> members;
  for (const auto& in : inputs) {
    members.push_back({std::string("method 9, ") + in.name, 13, 0, method9_encode(in.data)});
    for (uint16_t width : {9, 12, 13})
      members.push_back({"method 8 width " + std::to_string(width) + ", " + in.name, width, 1,
                         lzw_encode(rle_encode(in.data), width)});
  }
  return members;
}

TEST(LzwDifferential, WellFormedStreamsDecodeAsTheReferenceDoes) {
  const std::vector<Member> members = well_formed();
  for (const Mode mode : {Mode::fast, Mode::work_area})
    for (const Split& split : splits) expect_same(mode, members, split, 1);
}

// Damaged streams reach the walks of undefined entries, chains through
// entries defined after them, KwKwK codes after damage, tables that fill up
// and codes past the table; random bytes reach widths 0 to 13.
TEST(LzwDifferential, DamagedAndRandomStreamsDecodeAsTheReferenceDoes) {
  const std::vector<Member> clean = well_formed();
  std::mt19937 rng(2024);
  for (uint32_t round = 0; round < 12; ++round) {
    std::vector<Member> members;
    for (const Member& m : clean) {
      Member d = m;
      d.what += ", damaged";
      const unsigned flips = 1 + rng() % 8;
      for (unsigned k = 0; k < flips && !d.data.empty(); ++k)
        d.data[rng() % d.data.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
      members.push_back(d);
    }
    for (int k = 0; k < 6; ++k) {
      const auto width = static_cast<uint16_t>(rng() % 14);
      members.push_back({"random bytes, width " + std::to_string(width), width,
                         static_cast<uint8_t>(rng() % 2),
                         testing::random_bytes(rng() % 5000, static_cast<uint32_t>(rng()))});
    }
    for (const Mode mode : {Mode::fast, Mode::work_area})
      expect_same(mode, members, splits[round % std::size(splits)], round);
  }
}

}  // namespace
}  // namespace sfx
