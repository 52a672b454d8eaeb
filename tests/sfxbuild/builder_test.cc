// The builder's library: archive bytes laid out field by field, the 8.3 name
// rule, DOS time stamps, auto's choice of method, and patching the
// stub's configuration block.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "codecs/encoder_table.h"
#include "format/stub_image.h"
#include "sfxbuild/archive_writer.h"
#include "test_files.h"

namespace sfx {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

void put(Bytes& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }
void put(Bytes& b, std::initializer_list<uint8_t> v) { b.insert(b.end(), v); }

// Fills in what a stored member needs: osize and crc are taken from the plain data, and the method
// stays at its default, which the layout cases show as 2. Tests then overwrite single fields to
// make odd or refused members.
ArchiveMember member(const std::string& name, std::string_view data, std::string dir = "") {
  ArchiveMember m;
  m.name = name;
  m.data = bytes_of(data);
  m.osize = static_cast<uint32_t>(data.size());
  m.crc = crc16_of(m.data);
  m.date = 0x5A34;  // 2025-01-20
  m.time = 0x6C2F;  // 13:33:30
  m.directory = std::move(dir);
  return m;
}

// ---- archive layout ----

struct LayoutCase {
  const char* what;
  ArchiveContents contents;
  Bytes expected;
};

// The expected bytes are written out by hand, apart from one CRC. Numbers are low byte first;
// comment records come before directory records, and members are counted from 1, with index 0 for
// the archive itself.
std::vector<LayoutCase> layout_cases() {
  std::vector<LayoutCase> cases;
  {
    LayoutCase c{"two members, archive comment, comment on member 2", {}, {}};
    c.contents.comment = "Hi";
    c.contents.members.push_back(member("DIGITS.TXT", "123456789"));
    c.contents.members.push_back(member("B", "x", "DOCS\\"));
    c.contents.members[1].comment = "bee";
    c.contents.members[1].method = 3;  // the writer stores what it is given
    Bytes& e = c.expected;
    put(e, {0x1A, 0x02});                                                 // marker, method 2
    put(e, {'D', 'I', 'G', 'I', 'T', 'S', '.', 'T', 'X', 'T', 0, 0, 0});  // name, NUL-padded
    put(e, {9, 0, 0, 0});                                                 // csize
    put(e, {0x34, 0x5A, 0x2F, 0x6C});                                     // date, time
    put(e, {0x3D, 0xBB});                                                 // CRC-16 of "123456789"
    put(e, {9, 0, 0, 0});                                                 // osize
    put(e, "123456789");
    put(e, {0x1A, 0x03, 'B', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    put(e, {1, 0, 0, 0, 0x34, 0x5A, 0x2F, 0x6C});
    const uint16_t crc_x = crc16_of(bytes_of("x"));
    put(e, {static_cast<uint8_t>(crc_x), static_cast<uint8_t>(crc_x >> 8), 1, 0, 0, 0});
    put(e, "x");
    put(e, {0x1A, 0x00});                 // end marker
    put(e, {0xFE, 1, 0, 0, 2, 0, 0, 0});  // comment, index 0, length 2
    put(e, "Hi");
    put(e, {0xFE, 1, 2, 0, 3, 0, 0, 0});  // comment, index 2
    put(e, "bee");
    put(e, {0xFE, 2, 1, 0, 0, 0, 0, 0});  // directory of member 1: empty
    put(e, {0xFE, 2, 2, 0, 5, 0, 0, 0});  // directory of member 2
    put(e, "DOCS\\");
    put(e, {0xFE, 0x00});  // end record
    cases.push_back(std::move(c));
  }
  {
    LayoutCase c{"an empty comment still gets its record; empty member data", {}, {}};
    c.contents.members.push_back(member("E", ""));
    // Assigning an empty string is not the same as leaving the comment unset: the record is
    // written with length 0.
    c.contents.members[0].comment = "";
    Bytes& e = c.expected;
    put(e, {0x1A, 0x02, 'E', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    put(e, {0, 0, 0, 0, 0x34, 0x5A, 0x2F, 0x6C, 0, 0, 0, 0, 0, 0});
    put(e, {0x1A, 0x00});
    put(e, {0xFE, 1, 1, 0, 0, 0, 0, 0});
    put(e, {0xFE, 2, 1, 0, 0, 0, 0, 0});
    put(e, {0xFE, 0x00});
    cases.push_back(std::move(c));
  }
  cases.push_back({"no members", {}, {0x1A, 0x00, 0xFE, 0x00}});
  return cases;
}

TEST(ArchiveWriter, LaysOutHeadersDataAndRecords) {
  for (const LayoutCase& c : layout_cases()) {
    SCOPED_TRACE(c.what);
    Bytes out;
    std::string error;
    ASSERT_TRUE(build_archive(c.contents, &out, &error)) << error;
    EXPECT_EQ(out, c.expected);
  }
}

TEST(ArchiveWriter, RefusesWhatTheReaderWouldReject) {
  struct Case {
    const char* what;
    std::vector<ArchiveMember> members;
    const char* message;  // part of the error
  };
  ArchiveMember too_big = member("BIG", "");
  // Setting osize by hand on an empty member tests the limit without a buffer of that size; the
  // writer goes by the field.
  too_big.osize = max_member_size + 1;
  ArchiveMember lower = member("a.txt", "");
  ArchiveMember method0 = member("M0", "");
  method0.method = 0;
  ArchiveMember method12 = member("M12", "");
  method12.method = 12;
  const std::vector<Case> cases = {
      {"duplicate name",
       {member("A.TXT", "1"), member("B", ""), member("A.TXT", "2")},
       "two members are named A.TXT"},
      {"name not upper case", {lower}, "a.txt"},
      {"osize beyond the limit", {too_big}, "BIG: too large (30081024 bytes"},
      {"method 0 is the end marker", {method0}, "M0"},
      {"method above 11", {method12}, "M12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiveContents contents;
    contents.members = c.members;
    Bytes out;
    std::string error;
    EXPECT_FALSE(build_archive(contents, &out, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }

  // The limits themselves are accepted.
  ArchiveContents at_limit;
  at_limit.members.push_back(member("MAX", ""));
  at_limit.members[0].osize = max_member_size;
  Bytes out;
  std::string error;
  EXPECT_TRUE(build_archive(at_limit, &out, &error)) << error;
}

TEST(ArchiveWriter, MemberCountStopsBeforeTheNoRecordIndex) {
  ArchiveContents contents;
  // Builds one member too many first, then removes it, so both sides of the limit are tested on
  // the same contents. Names run from F0 to F65534, all different and within 8 characters, so no
  // name rule can refuse them.
  for (size_t k = 0; k < max_members + 1; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "F%zu", k);
    contents.members.push_back(member(name, ""));
  }
  Bytes out;
  std::string error;
  EXPECT_FALSE(build_archive(contents, &out, &error));
  EXPECT_NE(error.find("65534"), std::string::npos) << error;
  contents.members.pop_back();
  ASSERT_TRUE(build_archive(contents, &out, &error)) << error;
  // The last directory record carries index 65534, just before the end record.
  const size_t last = out.size() - 2 - 8;
  EXPECT_EQ(out[last], 0xFE);
  EXPECT_EQ(out[last + 1], 2);
  // 65534 is stored as FE FF, low byte first; one more member would need 65535, the largest 16-bit
  // index.
  EXPECT_EQ(out[last + 2] | out[last + 3] << 8, 65534);
}

// ---- names ----

TEST(DosName, UpperCasesValidNamesAndRefusesTheRest) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: refused
  };
  // A valid name has a base of 1 to 8 characters, then optionally one dot and 1 to 3 more; the
  // refused names break one of these limits or hold a character that is not allowed. In the last
  // case 0x82 becomes 0x90, while 0x85 passes unchanged because it has no capital.
  const Case cases[] = {
      {"README.TXT", "README.TXT"},
      {"readme.txt", "README.TXT"},
      {"MiXeD.c", "MIXED.C"},
      {"a", "A"},
      {"12345678.123", "12345678.123"},
      {"!#$%&'()", "!#$%&'()"},
      {"-@^_`{}~.x~", "-@^_`{}~.X~"},
      {"", nullptr},
      {".profile", nullptr},  // empty base
      {".", nullptr},
      {"..", nullptr},
      {"123456789", nullptr},  // base too long
      {"123456789.TXT", nullptr},
      {"A.TEXT", nullptr},  // extension too long
      {"A.B.C", nullptr},   // two dots
      {"A..B", nullptr},
      {"README.", nullptr},  // empty extension
      {"MY FILE", nullptr},
      {"A+B", nullptr},
      {"A,B", nullptr},
      {"A;B", nullptr},
      {"A=B", nullptr},
      {"[X]", nullptr},
      {"A*", nullptr},
      {"A?", nullptr},
      {"C:X", nullptr},
      {"A\\B", nullptr},
      {"A/B", nullptr},
      {"A\"B", nullptr},
      {"TAB\t", nullptr},
      {"\x82T\x85", "\x90T\x85"},  // code page 437 letters: e acute has a capital, a grave not
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::string out, why;
    const bool ok = make_dos_name(c.in, &out, &why);
    if (c.out != nullptr) {
      EXPECT_TRUE(ok) << why;
      EXPECT_EQ(out, c.out);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_FALSE(why.empty());
    }
  }
}

// A printable character is quoted as it is, a control character is given in hex, and a base that
// is too long brings up the limit of 8.
TEST(DosName, ReasonNamesTheFault) {
  std::string out, why;
  EXPECT_FALSE(make_dos_name("A+B", &out, &why));
  EXPECT_NE(why.find("'+'"), std::string::npos) << why;
  EXPECT_FALSE(make_dos_name("A\x01", &out, &why));
  EXPECT_NE(why.find("0x01"), std::string::npos) << why;
  EXPECT_FALSE(make_dos_name("LONGERNAME", &out, &why));
  EXPECT_NE(why.find("8"), std::string::npos) << why;
}

// ---- DOS date and time ----

using testing::local_time;

// Year since 1980 in the top 7 bits, month in 4, day in 5. 2026-12-22 gives 46 << 9 | 12 << 5 | 22
// = 0x5D96. Seven bits end at 127, which is why 2107 is the last year.
constexpr uint16_t dos_date(int year, int month, int day) {
  return static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
}
// Seconds are kept in units of 2, so 37 and 36 both give 18, and 13:45:37 becomes 0x6DB2.
constexpr uint16_t dos_time(int hour, int minute, int second) {
  return static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
}

TEST(DosStamp, ConvertsLocalTimeAndClamps) {
  struct Case {
    const char* what;
    std::time_t t;
    uint16_t date, time;
  };
  // local_time builds its time in the zone the test runs in and the stamp is read back in the same
  // zone, so the expected values hold wherever the test runs. Times outside 1980 to 2107 move to
  // the nearer end. The extremes of a 64-bit time_t have years beyond what std::tm can hold, so
  // they must clamp even where the conversion to a calendar date fails.
  const Case cases[] = {
      {"first moment", local_time(1980, 1, 1, 0, 0, 0), dos_date(1980, 1, 1), 0},
      {"odd second rounds down", local_time(2026, 12, 22, 13, 45, 37), dos_date(2026, 12, 22),
       dos_time(13, 45, 36)},
      {"leap day", local_time(2024, 2, 29, 23, 59, 58), dos_date(2024, 2, 29),
       dos_time(23, 59, 58)},
      {"last moment", local_time(2107, 12, 31, 23, 59, 58), dos_date(2107, 12, 31),
       dos_time(23, 59, 58)},
      {"last second rounds down", local_time(2107, 12, 31, 23, 59, 59), dos_date(2107, 12, 31),
       dos_time(23, 59, 58)},
      {"just before 1980", local_time(1979, 12, 31, 23, 59, 59), dos_date(1980, 1, 1), 0},
      {"the epoch", 0, dos_date(1980, 1, 1), 0},
      {"before the epoch", -1000000000, dos_date(1980, 1, 1), 0},
      {"after 2107", local_time(2108, 1, 1, 0, 0, 0), dos_date(2107, 12, 31), dos_time(23, 59, 58)},
      {"beyond any calendar", std::numeric_limits<std::time_t>::max(), dos_date(2107, 12, 31),
       dos_time(23, 59, 58)},
      {"far before any calendar", std::numeric_limits<std::time_t>::min(), dos_date(1980, 1, 1), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DosStamp s = dos_stamp_from_time(c.t, {});
    EXPECT_EQ(s.date, c.date);
    EXPECT_EQ(s.time, c.time);
  }
}

// Sets TZ for the scope and restores it.
class ZoneForScope {
 public:
  // Changes the process environment, so the old value is copied into saved_ before setenv, which
  // may invalidate the pointer from getenv. tzset makes the C library read TZ again.
  explicit ZoneForScope(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) saved_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  // A TZ that was not set is removed again rather than set to an empty string, which can mean a
  // different zone.
  ~ZoneForScope() {
    if (had_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool had_ = false;
  std::string saved_;
};

TEST(DosStamp, UsesTheLocalZone) {
  // POSIX counts the offset westward, so -5 lies east and midnight UTC reads as 05:00 on the same
  // day.
  const ZoneForScope zone("XST-5");                       // five hours east of UTC
  const DosStamp s = dos_stamp_from_time(946684800, {});  // 2000-01-01 00:00:00 UTC
  EXPECT_EQ(s.date, dos_date(2000, 1, 1));
  EXPECT_EQ(s.time, dos_time(5, 0, 0));
}

// With SOURCE_DATE_EPOCH the zone is UTC, whatever TZ says, and no time
// is later than the epoch.
TEST(DosStamp, ASourceDateEpochReadsUtcAndClampsToIt) {
  const ZoneForScope zone("XST-5");
  const std::time_t y2020 = 1577836800;  // 2020-01-01 00:00:00 UTC
  struct Case {
    const char* what;
    std::time_t epoch;
    std::time_t t;
    uint16_t date, time;
    // -1 when the time was raised to 1980, 1 when it was lowered to the end of 2107, 0 otherwise;
    // being held back to the epoch does not count.
    int clamped;
  };
  // 3723 seconds are 01:02:03, stored as 01:02:02. With epoch 0 the time is held to 1970 and ends
  // up raised to 1980, hence -1; with the largest epoch nothing is held back, and 2108 is lowered
  // to the end of 2107, hence 1.
  const Case cases[] = {
      {"before the epoch, in UTC", y2020, 946684800 + 3723, dos_date(2000, 1, 1), dos_time(1, 2, 3),
       0},
      {"at the epoch", y2020, y2020, dos_date(2020, 1, 1), 0, 0},
      {"after it: the epoch", y2020, y2020 + 86400 * 400, dos_date(2020, 1, 1), 0, 0},
      {"far after it", y2020, std::numeric_limits<std::time_t>::max(), dos_date(2020, 1, 1), 0, 0},
      {"an epoch before 1980", 0, y2020, dos_date(1980, 1, 1), 0, -1},
      {"an epoch after 2107", std::numeric_limits<std::time_t>::max(), 4354819200 /* 2108 */,
       dos_date(2107, 12, 31), dos_time(23, 59, 58), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DosStamp s = dos_stamp_from_time(c.t, StampRule{c.epoch});
    EXPECT_EQ(s.date, c.date);
    EXPECT_EQ(s.time, c.time);
    EXPECT_EQ(s.clamped, c.clamped);
  }
}

// ---- methods ----

Bytes drop_last(std::span<const uint8_t> d, const EncodeOptions&) {
  // Empty input gives empty output; stepping back from its end would leave the span.
  return {d.begin(), d.end() - (d.empty() ? 0 : 1)};
}
// As long as drop_last's output but with other bytes, so in a tie the data shows which encoder
// won.
Bytes drop_last_reversed(std::span<const uint8_t> d, const EncodeOptions&) {
  Bytes b = drop_last(d, {});
  return {b.rbegin(), b.rend()};
}
Bytes add_byte(std::span<const uint8_t> d, const EncodeOptions& o) {
  Bytes b(d.begin(), d.end());
  b.push_back(static_cast<uint8_t>(o.lzw_bits));
  return b;
}
Bytes reversed(std::span<const uint8_t> d, const EncodeOptions&) { return {d.rbegin(), d.rend()}; }

TEST(Methods, AutoKeepsTheSmallestOutput) {
  const Bytes data = bytes_of("abcdef");
  const EncodeOptions options;
  struct Case {
    const char* what;
    std::vector<MethodEntry> table;
    uint8_t method;
    Bytes data;
  };
  // Stored is the result to beat even with no entry for method 2 in the table. Both shrinking
  // methods turn "abcdef" into 5 bytes, drop_last into "abcde" and the reversed one into "edcba",
  // and the lower number is kept.
  const std::vector<Case> cases = {
      {"nothing smaller: stored", {{8, "grow", add_byte}}, 2, data},
      {"a smaller method wins",
       {{8, "grow", add_byte}, {9, "shrink", drop_last}},
       9,
       bytes_of("abcde")},
      {"a tie goes to the lower number, whatever the table order",
       {{9, "shrink", drop_last}, {3, "shrink too", drop_last_reversed}},
       3,
       bytes_of("edcba")},
      {"as large as stored: stored", {{10, "same size", reversed}}, 2, data},
      {"method 11 ties with a lower number: the lower one",
       {{11, "shrink", drop_last}, {9, "shrink too", drop_last_reversed}},
       9,
       bytes_of("edcba")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const EncodedMember e = encode_auto(data, options, c.table);
    EXPECT_EQ(e.method, c.method);
    EXPECT_EQ(e.data, c.data);
  }
}

// Fakes that pack to a share of their input (its first bytes) and note the
// size of each input they are given, with their method number.
std::vector<std::pair<uint8_t, size_t>> calls;
// The packed size is Percent of the input, rounded down: 300000 at 62 gives 186000. Plain
// functions have no captures, so what they are given is noted in the global calls.
template <uint8_t Method, size_t Percent>
Bytes share(std::span<const uint8_t> d, const EncodeOptions&) {
  calls.emplace_back(Method, d.size());
  return {d.begin(), d.begin() + static_cast<ptrdiff_t>(d.size() * Percent / 100)};
}
template <uint8_t Method>
Bytes grows(std::span<const uint8_t> d, const EncodeOptions& o) {
  calls.emplace_back(Method, d.size());
  return add_byte(d, o);
}

TEST(Methods, AutoTriesTheOthersOnTheWholeOfALargeFileOnlyWhereTheSampleWins) {
  constexpr size_t sample = auto_sample_bytes;
  using Calls = std::vector<std::pair<uint8_t, size_t>>;
  struct Case {
    const char* what;
    std::vector<MethodEntry> table;
    size_t size;
    Calls calls;  // in this order
    uint8_t method;
    size_t packed;
  };
  // Method 11 runs first, on the whole file, and sets the ratio to beat. In the first case it
  // reaches 60 percent; on the sample method 9 reaches 50 and method 10 reaches 70, so method 9
  // alone goes on to the whole file and wins with 150000 against 180000. Where method 11 grows the
  // data, the ratio to beat is that of stored, and 99 percent is enough.
  const std::vector<Case> cases = {
      {"a sample that packs smaller than method 11 in proportion: the whole file",
       {{9, "half", share<9, 50>}, {10, "most", share<10, 70>}, {11, "m11", share<11, 60>}},
       300000,
       {{11, 300000}, {9, sample}, {10, sample}, {9, 300000}},
       9,
       150000},
      {"no sample wins: method 11",
       {{3, "grows", grows<3>}, {9, "a little more", share<9, 62>}, {11, "m11", share<11, 60>}},
       300000,
       {{11, 300000}, {3, sample}, {9, sample}},
       11,
       180000},
      {"method 11 no smaller than stored: a sample need only pack",
       {{9, "packs", share<9, 99>}, {11, "grows", grows<11>}},
       300000,
       {{11, 300000}, {9, sample}, {9, 300000}},
       9,
       297000},
      {"a file of the sample's size: every method on the whole",
       {{9, "most", share<9, 70>}, {10, "more", share<10, 80>}, {11, "m11", share<11, 60>}},
       sample,
       {{11, sample}, {9, sample}, {10, sample}},
       11,
       sample * 60 / 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    calls.clear();
    const Bytes data(c.size, 'x');
    const EncodedMember e = encode_auto(data, {}, c.table);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(e.method, c.method);
    EXPECT_EQ(e.data.size(), c.packed);
  }
}

TEST(Methods, AutoSampleIsAPieceAtTheStartAndAtEachQuarter) {
  Bytes data(100003);
  // k * 7 alone repeats every 256 bytes; the slow second term makes pieces from different places
  // differ.
  for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<uint8_t>(k * 7 + k / 251);
  const size_t piece = auto_sample_bytes / 4;
  Bytes expected;
  // The starts are 0 to 3 times the size, divided by 4 and rounded down after multiplying: 100003
  // * 2 / 4 = 50001, not 2 * 25000. The last piece must fit into the 25001 bytes from 75002 on, so
  // a much larger auto_sample_bytes needs larger data here.
  for (const size_t from : {size_t{0}, size_t{25000}, size_t{50001}, size_t{75002}})
    expected.insert(expected.end(), data.begin() + static_cast<ptrdiff_t>(from),
                    data.begin() + static_cast<ptrdiff_t>(from + piece));
  EXPECT_EQ(auto_sample(data), expected);
}

TEST(Methods, TableHasStoredAndFindsByNumber) {
  const MethodEntry* stored = find_method(2);
  ASSERT_NE(stored, nullptr);
  const Bytes data = bytes_of("stored as it is");
  EXPECT_EQ(stored->encode(data, {}), data);
  EXPECT_EQ(find_method(0), nullptr);
  EXPECT_EQ(find_method(4), nullptr);
  // Whatever the table holds, auto never returns more than the stored size.
  const EncodedMember e = encode_auto(data, {});
  EXPECT_LE(e.data.size(), data.size());
  EXPECT_NE(find_method(e.method), nullptr);
}

// ---- wrapping ----

// A stub image with some code around a configuration block whose fields
// hold stale values, so that the patch must overwrite them.
Bytes fake_stub(int signatures = 1) {
  Bytes s;
  // The literal is split because E is a hex digit and would be read as part of the \x7f escape.
  // The text is 14 bytes long, and the Wrap tests rely on that as the offset of the block.
  put(s,
      "\x7f"
      "ELF fake code");
  for (int i = 0; i < signatures; ++i) {
    put(s, std::string_view(stub_signature_head, 8));
    put(s, std::string_view(stub_signature_tail, 8));
    put(s, {0xAA, 0xAA, 0xAA, 0xAA});  // archive_offset
    s.insert(s.end(), 13, 0xAA);       // fallback_name
  }
  put(s, "more code");
  return s;
}

TEST(Wrap, PatchesTheConfigBlockAndAppendsTheArchive) {
  const Bytes stub = fake_stub();
  const Bytes archive = {0x1A, 0x00, 0xFE, 0x00};
  Bytes program;
  std::string error;
  ASSERT_TRUE(wrap_archive(stub, archive, "out.sfx", &program, &error)) << error;
  ASSERT_EQ(program.size(), stub.size() + archive.size());

  const size_t block = 14;  // behind "\x7fELF fake code"
  Bytes expected = stub;
  const uint32_t size = static_cast<uint32_t>(stub.size());
  // The archive follows the stub directly, so its offset is the stub's size, 14 + 33 + 9 = 56,
  // written low byte first over the stale bytes.
  for (int i = 0; i < 4; ++i) expected[block + 16 + i] = static_cast<uint8_t>(size >> (8 * i));
  // The rest of the array is zero, so all 13 stale bytes are replaced, not just the 7 under the
  // name.
  const char name[13] = "OUT.SFX";  // upper-cased, NUL-padded to 13 bytes
  std::memcpy(expected.data() + block + 20, name, 13);
  expected.insert(expected.end(), archive.begin(), archive.end());
  EXPECT_EQ(program, expected);
}

TEST(Wrap, RefusesABadStubOrFallback) {
  const Bytes archive = {0x1A, 0x00};
  Bytes cut = fake_stub();
  // Keeps the signature and the offset field but none of the name.
  cut.resize(14 + 16 + 4);  // the block runs past the end
  Bytes torn = fake_stub();
  // Byte 12 of the block lies in the second 8-byte half. The first half still matches, which must
  // not be enough to count as a signature.
  torn[14 + 12] ^= 1;  // the tail half differs
  struct Case {
    const char* what;
    Bytes stub;
    const char* fallback;
    const char* message;
  };
  // A stub needs exactly one signature: with none there is nothing to patch, and with two it is
  // open which block counts. The fallback follows the 8.3 rule, and a base of 11 letters is too
  // long.
  const std::vector<Case> cases = {
      {"no signature", bytes_of("just some program"), "A.EXE", "not found"},
      {"signature torn", torn, "A.EXE", "not found"},
      {"two signatures", fake_stub(2), "A.EXE", "2 times"},
      {"block cut off", cut, "A.EXE", "ends inside"},
      {"bad fallback", fake_stub(), "TOOLONGNAME.EXE", "TOOLONGNAME.EXE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes program;
    std::string error;
    EXPECT_FALSE(wrap_archive(c.stub, archive, c.fallback, &program, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace sfx
