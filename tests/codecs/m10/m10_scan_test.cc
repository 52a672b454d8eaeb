#include "codecs/m10/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "archive_fixture.h"
#include "codecs/m10/scan_variants.h"
#include "format/m10_model.h"
#include "sample_data.h"
#include "test_files.h"

namespace sfx {
namespace {

using M10Scan = Variant<M10PlaneCodec>;

// This build's scans that this CPU runs, fastest first.
std::vector<const M10Scan*> usable_scans() {
  std::vector<const M10Scan*> v;
  for (const M10Scan& s : m10_scan_variants::all)
    if (s.runs_here()) v.push_back(&s);
  return v;
}

// A full dictionary's ages: 1 to 4 in every slot from 1 on; slot 0 holds
// whatever an earlier member left there.
std::vector<uint8_t> full_ages(std::mt19937& rng, unsigned lowest) {
  std::vector<uint8_t> age(m10_table_slots);
  for (unsigned i = 1; i < m10_table_slots; ++i)
    age[i] = static_cast<uint8_t>(lowest + rng() % (5 - lowest));
  age[0] = 0xA7;
  return age;
}

TEST(M10Scan, PlaneCodecsAgreeAndGiveBackEveryAge) {
  std::mt19937 rng(1);
  const std::vector<uint8_t> ages = full_ages(rng, 1);
  const M10Scan& portable = m10_scan_variants::set.all().back();
  ASSERT_STREQ(portable.name, "scalar");
  const M10PlaneCodec* scalar = &portable.impl;
  for (const M10Scan* v : usable_scans()) {
    const M10PlaneCodec& codec = v->impl;
    for (unsigned block = 0; block < m10_blocks; block += 7) {
      const uint8_t* at = ages.data() + block * m10_block;
      const M10Planes p = codec.load(at);
      const M10Planes q = scalar->load(at);
      EXPECT_EQ(p.e0, q.e0) << v->name << " block " << block;
      EXPECT_EQ(p.not_e1, q.not_e1) << v->name << " block " << block;
      uint8_t back[m10_block];
      codec.store(p, back);
      for (unsigned j = block == 0 ? 1 : 0; j < m10_block; ++j)
        ASSERT_EQ(back[j], at[j]) << v->name << " entry " << block * m10_block + j;
    }
  }
}

// The window against m10_recycle on the same table: chains mark entries
// used between the scans, and the window is written back now and then, as
// at the end of a decoder call. Every scan must pick the same entry and
// leave the same scan_pos, and the tables must end up the same.
TEST(M10Scan, WindowScansAsTheEntryByEntryLoop) {
  struct Case {
    const char* what;
    unsigned lowest_age;  // 2: no entry of age 1, so the first scan passes the whole table
    unsigned scan_pos;
    unsigned uses;  // entries used before each scan
  };
  const Case cases[] = {
      {"no entry of age 1: the first scan passes them all", 2, 1, 0},
      {"random ages, busy chains", 1, 4000, 3},
      {"wrapping past entry 7935", 2, 7930, 1},
      {"starting in the last block", 1, 7900, 2},
  };
  for (const M10Scan* v : usable_scans()) {
    for (const Case& c : cases) {
      std::mt19937 rng(c.scan_pos);
      std::vector<uint8_t> ref = full_ages(rng, c.lowest_age);
      std::vector<uint8_t> age = ref;
      M10Model ref_model, model;
      ref_model.top_code = model.top_code = m10_max_entry;
      ref_model.scan_pos = model.scan_pos = c.scan_pos;
      M10Window window{age.data(), &v->impl};
      const std::string what = std::string(v->name) + ": " + c.what;
      for (int step = 0; step < 20000; ++step) {
        for (unsigned k = 0; k < c.uses; ++k) {
          // Mostly entries near the scan, where the window is.
          const unsigned near = (model.scan_pos + rng() % 96) % m10_max_entry + 1;
          const unsigned e = rng() % 2 ? near : 1 + rng() % m10_max_entry;
          ref[e] = m10_age_used;
          window.used(e);
        }
        const unsigned expected = m10_recycle(ref_model, ref.data());
        ref[expected] = m10_age_new;
        ASSERT_EQ(window.recycle(model), expected) << what << ", scan " << step;
        ASSERT_EQ(model.scan_pos, ref_model.scan_pos) << what << ", scan " << step;
        if (step % 1000 == 999) window.flush();
      }
      window.flush();
      EXPECT_TRUE(age == ref) << what;
    }
  }
}

TEST(M10Scan, VariantsAreChosenAndForcedByName) {
  auto& set = m10_scan_variants::set;
  const std::vector<const M10Scan*> usable = usable_scans();
  const M10Scan& chosen = set.select();
  EXPECT_EQ(&chosen, usable.front());
  EXPECT_TRUE(set.force("scalar"));
  EXPECT_STREQ(set.active_variant().name, "scalar");
  EXPECT_FALSE(set.force("sse2"));
  EXPECT_STREQ(set.active_variant().name, "scalar");
  const bool avx2_runs = std::any_of(usable.begin(), usable.end(), [](const M10Scan* s) {
    return std::string(s->name) == "avx2";
  });
  EXPECT_EQ(set.force("avx2"), avx2_runs);
  EXPECT_EQ(&m10_active_codec(), &set.active_variant().impl);
  set.select();
}

// The test build of the stub run with SFX_M10_SCAN naming each variant:
// members of method 10 that fill the dictionary and recycle, one of them
// with a byte changed.
// Console, status and files are the same for every variant.
TEST(M10Scan, StubForcedByEnvironment) {
  namespace fs = std::filesystem;
  testing::TempDir src;
  const testing::Bytes text = testing::text_like(300000, 31);
  const testing::Bytes data = testing::binary_like(200000, 32);
  testing::write_bytes(src / "TEXT.TXT", text);
  testing::write_bytes(src / "DATA.BIN", data);
  testing::write_bytes(src / "BAD.TXT", testing::text_like(100000, 33));
  const testing::RunResult made =
      testing::run(src.path(), {"create", "out.sfx", "TEXT.TXT", "DATA.BIN", "BAD.TXT", "--method",
                                "10", "--stub", SFXSTUB_TEST_PATH});
  ASSERT_EQ(made.status, 0) << made.err;
  testing::Bytes program = testing::read_bytes(src / "out.sfx");
  program[program.size() - 500] ^= 0x08;  // inside BAD.TXT, the last member
  testing::write_bytes(src / "out.sfx", program);

  auto run_with = [&](const char* variant) {
    testing::TempDir out;
    ::setenv("SFX_M10_SCAN", variant, 1);
    const testing::RunResult r = testing::run(out.path(), {}, (src / "out.sfx").string());
    ::unsetenv("SFX_M10_SCAN");
    EXPECT_EQ(testing::read_bytes(out / "TEXT.TXT"), text) << variant;
    EXPECT_EQ(testing::read_bytes(out / "DATA.BIN"), data) << variant;
    EXPECT_FALSE(fs::exists(out / "BAD.TXT")) << variant;
    return std::to_string(r.status) + " " + r.out;
  };
  const std::string expected = run_with("scalar");
  EXPECT_EQ(expected.substr(0, 2), "1 ");
  EXPECT_NE(expected.find(testing::finished_line("TEXT.TXT") + testing::finished_line("DATA.BIN")),
            std::string::npos);
  EXPECT_NE(expected.find("CRC mismatch, file damaged.\r\n"), std::string::npos);
  for (const M10Scan* v : usable_scans()) EXPECT_EQ(run_with(v->name), expected);
}

}  // namespace
}  // namespace sfx
