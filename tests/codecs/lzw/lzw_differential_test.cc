// The methods 8 and 9 decoders, the fast one and the work-area one, against
// the oracle (tests/oracles): each call's output the next bytes of the
// oracle's, on well-formed, cut, damaged and random streams, one member
// after another in one state block, split in many ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "codecs/lzw/decoder.h"
#include "codecs/lzw/encoder.h"
#include "codecs/lzw/work_area_decoder.h"
#include "codecs/rle/encoder.h"
#include "lockstep.h"
#include "oracles/lzw_oracle.h"
#include "sample_data.h"

namespace sfx {
namespace {

using testing::Bytes;

struct Member {
  std::string what;
  uint16_t width_max;
  uint8_t run_flag;
  Bytes data;
};

// The fast decoder with its fast-path memory, or the work-area decoder in a
// state block of the format's part alone.
enum class Mode { fast, work_area };
constexpr Mode modes[] = {Mode::fast, Mode::work_area};
const char* name(Mode mode) { return mode == Mode::fast ? "fast" : "work area"; }

// Starts a member in `state` and returns its decoder.
StateBlockDecoder start(Mode mode, const Member& m, Bytes& state, Bytes& fast) {
  if (mode == Mode::fast) {
    lzw_init(state.data(), fast.data(), m.width_max, m.run_flag);
    return {lzw_decode, state.data()};
  }
  lzw_work_area_init(state.data(), m.width_max, m.run_flag);
  return {lzw_work_area_decode, state.data()};
}

// The decoder's output for a member split by `split`, from copies of the
// state block and fast-path memory it starts from.
Bytes decoder_output(Mode mode, const Member& m, Bytes state, Bytes fast,
                     const testing::SplitPlan& split, DriveLimits limits) {
  Bytes out;
  testing::drive_split(
      start(mode, m, state, fast), m.data, split,
      [&](const uint8_t* p, uint16_t n) {
        out.insert(out.end(), p, p + n);
        return true;
      },
      limits);
  return out;
}

// Decodes the members in turn with both decoders, each keeping its state
// block (the same junk at first: the work-area decoder's is the format's
// part of the fast one's) and the fast one its fast-path memory, as in a run
// of the stub, and holds every call of both to the oracle, and the
// work-area decoder to the fast one: both leave the same tables behind a
// member, so they agree call by call even where damaged data reads a table
// entry not defined since the last clear, whose content an earlier member
// left and the oracle cannot know. There the oracle's output ends; beyond
// it the fast decoder's split run must still give what its careful loop
// alone gives from the same state block (one byte of input a call, too
// little for the fast loop).
void expect_oracle(const std::vector<Member>& members, const testing::SplitPlan& split,
                   uint32_t seed) {
  std::mt19937 junk(seed);
  Bytes state(lzw_state_bytes), fast(lzw_fast_bytes);
  for (uint8_t& b : state) b = static_cast<uint8_t>(junk());
  for (uint8_t& b : fast) b = static_cast<uint8_t>(junk());
  Bytes work_area_state(state.begin(), state.begin() + lzw_work_area_state_bytes);
  const auto state_of = [&](Mode mode) -> Bytes& {
    return mode == Mode::fast ? state : work_area_state;
  };
  const DriveLimits limits{64u << 20, 50'000'000};
  for (const Member& m : members) {
    const std::string where = m.what + ", chunks up to " + std::to_string(split.chunk_max) +
                              ", spaces " + std::to_string(split.out_lo) + ".." +
                              std::to_string(split.out_hi) + ", seed " + std::to_string(seed);
    const oracle::Output want =
        oracle::lzw(m.data, m.width_max, m.run_flag != 0, testing::oracle_limit(limits));
    if (want.end == oracle::End::unspecified) {
      // A megabyte past the oracle's end, both runs cut there: each may
      // stop a call's output beyond it.
      const size_t upto = want.bytes.size() + (1u << 20);
      const DriveLimits some{upto, 50'000'000};
      const testing::SplitPlan careful{1, false, 4096, 4096, 1};
      Bytes split_out = decoder_output(Mode::fast, m, state, fast, split, some);
      Bytes careful_out = decoder_output(Mode::fast, m, state, fast, careful, some);
      split_out.resize(std::min(split_out.size(), upto));
      careful_out.resize(std::min(careful_out.size(), upto));
      ASSERT_TRUE(split_out == careful_out)
          << "past the oracle's " << want.bytes.size() << " bytes: " << where;
    }
    {
      Bytes fast_state = state, fast_memory = fast, own_state = work_area_state;
      const std::string difference = testing::first_difference(
          start(Mode::fast, m, fast_state, fast_memory),
          start(Mode::work_area, m, own_state, fast_memory), m.data, split, limits);
      ASSERT_EQ(difference, "") << "the work-area decoder against the fast one: " << where;
    }
    for (const Mode mode : modes) {
      const testing::LockstepResult r = testing::hold_to_oracle(
          start(mode, m, state_of(mode), fast), m.data, want, split, limits);
      ASSERT_TRUE(r.ok()) << name(mode) << ": " << r.fault << ": " << where;
      const DriveStatus status = r.run.status;
      ASSERT_TRUE(status == DriveStatus::done || status == DriveStatus::output_limit)
          << name(mode) << ": " << drive_status_text(status) << ": " << where;
    }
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

TEST(LzwDifferential, WellFormedStreamsDecodeAsTheOracleReads) {
  const std::vector<Member> members = well_formed();
  for (const testing::SplitPlan& split : testing::standard_splits(1, 1))
    expect_oracle(members, split, 1);
}

// Damaged streams reach the walks of undefined entries, chains through
// entries defined after them, KwKwK codes after damage, tables that fill up
// and codes past the table; cut streams end inside a group; random bytes
// reach widths 0 to 13.
TEST(LzwDifferential, CutDamagedAndRandomStreamsDecodeAsTheOracleReads) {
  const std::vector<Member> clean = well_formed();
  const std::vector<testing::SplitPlan> splits = testing::standard_splits(1, 3);
  std::mt19937 rng(2024);
  for (uint32_t round = 0; round < 14; ++round) {
    std::vector<Member> members;
    for (const Member& m : clean) {
      Member cut = m;
      cut.what += ", cut";
      cut.data.resize(rng() % (m.data.size() + 1));
      members.push_back(cut);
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
    expect_oracle(members, splits[round % splits.size()], round + 1);
  }
}

}  // namespace
}  // namespace sfx
