#include "format/crc16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "archive_fixture.h"
#include "format/crc16_variants.h"
#include "sample_data.h"
#include "test_files.h"

namespace sfx {

// Test names and messages show a variant by its name.
static void PrintTo(const Variant<crc16_variants::Impl>* v, std::ostream* os) { *os << v->name; }

namespace {

using Bytes = std::vector<uint8_t>;
using crc16_variants::Impl;
using Crc16Variant = Variant<Impl>;

// The rule itself, one bit at a time: the reference for every variant.
uint16_t bitwise(uint16_t crc, uint8_t byte) {
  crc ^= byte;
  for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  return crc;
}

uint16_t bitwise(uint16_t crc, const Bytes& data) {
  for (const uint8_t b : data) crc = bitwise(crc, b);
  return crc;
}

Bytes random_data(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(size);
  for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

// This build's variants that this CPU runs, fastest first.
std::vector<const Crc16Variant*> usable_variants() {
  std::vector<const Crc16Variant*> v;
  for (const Crc16Variant& x : crc16_variants::all)
    if (x.runs_here()) v.push_back(&x);
  return v;
}

// Restores automatic selection after a test that forces variants.
struct Crc16Choice : ::testing::Test {
  ~Crc16Choice() override { crc16_variants::set.select(); }
};

// Each test below runs once for every variant this CPU runs, forced.
struct EveryVariant : ::testing::TestWithParam<const Crc16Variant*> {
  void SetUp() override { ASSERT_TRUE(crc16_variants::set.force(GetParam()->name)); }
  void TearDown() override { crc16_variants::set.select(); }
};

INSTANTIATE_TEST_SUITE_P(Crc16, EveryVariant, ::testing::ValuesIn(usable_variants()),
                         [](const auto& info) { return std::string(info.param->name); });

TEST_P(EveryVariant, CheckValueAndChaining) {
  const auto* digits = reinterpret_cast<const uint8_t*>("123456789");
  EXPECT_EQ(crc16_update(0, 9, digits), 0xBB3D);
  // Fed in two pieces the result is the same; a count of 0 changes nothing.
  uint16_t crc = crc16_update(0, 4, digits);
  crc = crc16_update(crc, 0, digits);
  EXPECT_EQ(crc16_update(crc, 5, digits + 4), 0xBB3D);
  EXPECT_EQ(crc16_update(0x1234, 0, nullptr), 0x1234);
}

// Every length 0..4096 from every start 0..63 of a 64-byte aligned buffer,
// each from a register other than 0: the lanes, the whole and partial last
// blocks and the hand-over to the table at every offset. Each length is also
// run on a heap copy of exactly that size, so that a read past the end shows
// under ASan. The table reads byte by byte, so only its starts 0..7 differ
// (in how its eight-byte steps fall).
TEST_P(EveryVariant, EveryLengthAtEveryAlignment) {
  constexpr size_t max_len = 4096, max_start = 64;
  alignas(64) static uint8_t buf[max_start + max_len];
  const Bytes data = random_data(sizeof buf, 7);
  std::copy(data.begin(), data.end(), buf);
  const Impl impl = GetParam()->impl;
  const size_t starts = impl == crc16_variants::table ? 8 : max_start;
  for (size_t start = 0; start < starts; ++start) {
    const auto seed = static_cast<uint16_t>(0x9E37 * start + 0x5A5A);
    uint16_t ref = seed;
    for (size_t len = 0; len <= max_len; ++len) {
      const uint16_t got = impl(seed, buf + start, len);
      if (start == 0) {
        const Bytes exact(buf, buf + len);
        if (impl(seed, exact.data(), len) != ref) FAIL() << "exact-size copy, length " << len;
      }
      if (got != ref)
        FAIL() << "start " << start << ", length " << len << ": 0x" << std::hex << got
               << " instead of 0x" << ref;
      if (len < max_len) ref = bitwise(ref, buf[start + len]);
    }
  }
}

// Large buffers: whole, and as the stub feeds them, in chained calls of
// random counts (up to the largest a call takes).
TEST_P(EveryVariant, LargeBuffersWholeAndChained) {
  static const Bytes mb = random_data(1 << 20, 11);
  static const uint16_t mb_crc = bitwise(0, mb);
  static const Bytes big = random_data(16 << 20, 13);
  static const uint16_t big_crc = crc16_variants::table(0, big.data(), big.size());
  EXPECT_EQ(crc16_of(mb), mb_crc);
  EXPECT_EQ(crc16_of(big), big_crc);
  std::mt19937 rng(17);
  uint16_t crc = 0;
  for (size_t at = 0; at < big.size();) {
    const size_t n = std::min<size_t>(rng() % 65536, big.size() - at);
    crc = crc16_update(crc, static_cast<uint16_t>(n), big.data() + at);
    at += n;
  }
  EXPECT_EQ(crc, big_crc);
}

// Forcing by name takes a variant of this build that this CPU runs, and
// nothing else; automatic selection takes the fastest of them.
TEST_F(Crc16Choice, ForceOnlyWhatThisCpuRuns) {
  auto& set = crc16_variants::set;
  EXPECT_EQ(set.all().back().impl, crc16_variants::table);
  for (const char* name : {"vclmul", "clmul", "pmull", "table"}) {
    const Crc16Variant& before = set.active_variant();
    SCOPED_TRACE(name);
    const auto it = std::find_if(set.all().begin(), set.all().end(), [&](const Crc16Variant& v) {
      return std::string(v.name) == name;
    });
    if (it == set.all().end() || !it->runs_here()) {
      EXPECT_FALSE(set.force(name));
      EXPECT_EQ(&set.active_variant(), &before);
    } else {
      ASSERT_TRUE(set.force(name));
      EXPECT_EQ(&set.active_variant(), &*it);
      EXPECT_EQ(set.active(), it->impl);
    }
  }
  ASSERT_TRUE(set.force("table"));
  for (const char* wrong : {"", "tabl", "tables", "TABLE", "auto"}) {
    EXPECT_FALSE(set.force(wrong)) << wrong;
    EXPECT_EQ(set.active(), crc16_variants::table);
  }
  // Automatic selection never settles on the table where a folding variant runs.
  const Crc16Variant& chosen = set.select();
  EXPECT_EQ(&set.active_variant(), &chosen);
  EXPECT_EQ(&chosen, usable_variants().front());
  EXPECT_EQ(chosen.impl == crc16_variants::table, usable_variants().size() == 1);
}

// The test build of the stub run with SFX_CRC16 naming each variant: a
// stored member over several chunks, a packed one (CRC over the decoders'
// calls) and a stored one with a byte changed. Console, status and files are
// those of the table.
TEST_F(Crc16Choice, StubForcedByEnvironment) {
  namespace fs = std::filesystem;
  testing::TempDir src;
  const Bytes good = testing::random_bytes(300001, 21), bad = testing::random_bytes(70001, 22);
  const Bytes text = testing::text_like(200000, 23);
  testing::write_bytes(src / "GOOD.BIN", good);
  testing::write_bytes(src / "TEXT.TXT", text);
  testing::write_bytes(src / "BAD.BIN", bad);
  const testing::RunResult made = testing::run(
      src.path(),
      {"create", "out.sfx", "GOOD.BIN", "TEXT.TXT", "BAD.BIN", "--stub", SFXSTUB_TEST_PATH});
  ASSERT_EQ(made.status, 0) << made.err;
  Bytes program = testing::read_bytes(src / "out.sfx");
  const auto at = std::search(program.begin(), program.end(), bad.begin(), bad.end());
  ASSERT_NE(at, program.end());
  at[bad.size() - 100] ^= 0x01;
  testing::write_bytes(src / "out.sfx", program);

  auto run_with = [&](const std::string& variant) {
    testing::TempDir out;
    ::setenv("SFX_CRC16", variant.c_str(), 1);
    const testing::RunResult r = testing::run(out.path(), {}, (src / "out.sfx").string());
    ::unsetenv("SFX_CRC16");
    EXPECT_EQ(testing::read_bytes(out / "GOOD.BIN"), good) << variant;
    EXPECT_EQ(testing::read_bytes(out / "TEXT.TXT"), text) << variant;
    EXPECT_FALSE(fs::exists(out / "BAD.BIN")) << variant;
    return std::to_string(r.status) + " " + r.out;
  };
  const std::string expected = run_with("table");
  EXPECT_EQ(expected.substr(0, 2), "1 ");
  EXPECT_NE(expected.find(testing::finished_line("GOOD.BIN") + testing::finished_line("TEXT.TXT")),
            std::string::npos);
  EXPECT_NE(expected.find("CRC mismatch, file damaged.\r\n"), std::string::npos);
  for (const Crc16Variant* v : usable_variants()) EXPECT_EQ(run_with(v->name), expected);
}

}  // namespace
}  // namespace sfx
