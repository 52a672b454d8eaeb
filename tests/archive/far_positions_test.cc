// Sizes that lead past 4 GiB, where positions stop at 0xFFFFFFFF: the
// member walk and the records end there as at the end of the file, with
// one warning, and the scan over damage never goes back to where it began.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_walk.h"
#include "archive/buffered_source.h"
#include "far_positions.h"

namespace sfx {
namespace {

using testing::Bytes;
using testing::far_header;
using testing::FarFile;
using testing::FarLayout;

constexpr uint64_t four_gib = uint64_t{1} << 32;

// The buffered source with a budget of calls: past it every read fails, so
// a reader that loops ends with read errors instead of hanging the test.
class BudgetSource final : public FileSource {
 public:
  explicit BudgetSource(ArchiveFile& file) : inner_(file) {}
  DosResult read(Handle h, uint8_t* buffer, uint16_t count) override {
    if (++calls_ > budget) return {0, dos_error::general_failure};
    return inner_.read(h, buffer, count);
  }
  DosResult seek_set(Handle h, uint32_t position) override { return inner_.seek_set(h, position); }
  DosResult seek_forward(Handle h, uint32_t offset) override {
    return inner_.seek_forward(h, offset);
  }
  static constexpr uint64_t budget = 1 << 20;

 private:
  BufferedSource inner_;
  uint64_t calls_ = 0;
};

struct Counts final : ArchiveReport {
  int bad = 0, skips = 0, errors = 0;
  void bad_header() override { ++bad; }
  void skipped(uint32_t) override { ++skips; }
  void read_error(uint16_t) override { ++errors; }
  void comment_text(const uint8_t*, uint16_t) override {}
  void comment_end() override {}
};

// A.BIN at 0 (csize 0x7FFFFFFF), then B.BIN with `b_csize`, in a file of
// `size` bytes.
FarLayout two_members(uint32_t b_csize, uint64_t size) {
  const uint64_t b_at = MemberHeader::size + uint64_t{0x7FFFFFFF};
  return {size, {{0, far_header("A.BIN", 0x7FFFFFFF)}, {b_at, far_header("B.BIN", b_csize)}}};
}

TEST(FarPositions, TheMemberWalkEndsWhereItsPositionsStop) {
  // B's csize puts the next header here, 0x100 bytes short of 4 GiB.
  const uint32_t short_of_4gib = 0xFFFFFF00u - (MemberHeader::size * 2 + 0x7FFFFFFFu);
  struct Case {
    const char* what;
    FarLayout layout;
  };
  std::vector<Case> cases = {
      {"the next header past the end of a 2 GiB file", testing::chain_past_4gib(0)},
      {"past 4 GiB in a longer file, whose bytes there are all markers",
       two_members(0x7FFFFFFF, four_gib + 4096)},
      {"a valid header at the last position", two_members(0x7FFFFFFF, four_gib + 4096)},
      {"damage of markers that runs on past 4 GiB", two_members(short_of_4gib, four_gib + 4096)},
  };
  cases[1].layout.fill_from = 0xFFFFFF00u;
  cases[1].layout.fill = header_marker;
  cases[2].layout.pieces.push_back({0xFFFFFFFFu, far_header("C.BIN", 0)});
  cases[3].layout.fill_from = 0xFFFFFF00u;
  cases[3].layout.fill = header_marker;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FarFile file(c.layout);
    BudgetSource source(file);
    Counts counts;
    MemberWalk walk(source, counts, 0);
    std::vector<std::string> names;
    while (names.size() < 10 && walk.next())
      names.emplace_back(reinterpret_cast<const char*>(walk.header().name()));
    EXPECT_EQ(names, (std::vector<std::string>{"A.BIN", "B.BIN"}));
    EXPECT_EQ(counts.bad, 1);  // the member loop's warning, once
    EXPECT_EQ(counts.skips, 0);
    EXPECT_EQ(counts.errors, 0);

    // The first walk, quiet, ends there too and finds no records.
    Counts quiet;
    BudgetSource again(file);
    EXPECT_TRUE(read_comments(again, quiet, 0).empty());
    EXPECT_EQ(quiet.errors, 0);
  }
}

// A record whose length leads past 4 GiB ends the records; in a longer file
// the bytes there are not read as a record.
TEST(FarPositions, TheRecordsEndWhereTheirPositionsStop) {
  Bytes front = testing::end_marker();
  testing::append(front, testing::record(2, 1, {}));
  store_le32(front.data() + 2 + 4, 0xFFFFFFFFu);  // the type 2 record's length
  for (const uint64_t size : {four_gib - 16, four_gib + 4096}) {
    SCOPED_TRACE(size);
    FarLayout layout{size, {{0, front}, {0xFFFFFFFFu, testing::comment(1, "far")}}};
    FarFile file(layout);
    BudgetSource source(file);
    Counts counts;
    EXPECT_TRUE(read_comments(source, counts, 0).empty());
    EXPECT_EQ(counts.bad, 0);
    EXPECT_EQ(counts.errors, 0);
  }
}

}  // namespace
}  // namespace sfx
