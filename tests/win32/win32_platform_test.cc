// The Win32 host on a real Windows file system (run under wine by `make
// test-windows`): file services and their DOS error codes, outputs through
// a temporary file with commit and discard, the existence test, names from
// the archive, time stamps, the redirected console and keys, the command
// tail, the own path and memory.
#include "platform/win32/win32_platform.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace sfx {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Each test runs in a fresh directory of its own, the current directory.
class Win32Files : public ::testing::Test {
 protected:
  // GetTempFileNameW with 0 as its number picks an unused name and creates an empty file under it,
  // so that file has to go before a directory can take the name. The previous current directory is
  // kept for TearDown.
  void SetUp() override {
    wchar_t name[MAX_PATH];
    ASSERT_NE(GetTempFileNameW(fs::temp_directory_path().c_str(), L"sfx", 0, name), 0u);
    DeleteFileW(name);
    dir_ = name;
    fs::create_directory(dir_);
    home_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    // Windows does not remove a directory that is a process's current one, so the test steps out
    // of it first.
    fs::current_path(home_);
    // Some tests leave read-only files behind, and DeleteFile refuses those. Resetting the
    // attributes lets the removal below go through.
    for (const auto& e : fs::recursive_directory_iterator(dir_))
      SetFileAttributesW(e.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(dir_);
  }

  // Attributes go on after the contents are written and the handle is closed, so a read-only file
  // can still be filled. A failed ASSERT here returns from put alone; the calling test is marked
  // failed but runs on.
  static void put(const wchar_t* name, const std::string& text, DWORD attributes = 0) {
    HANDLE h = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
    CloseHandle(h);
    if (attributes != 0) {
      ASSERT_TRUE(SetFileAttributesW(name, attributes));
    }
  }

  static std::string get(const wchar_t* name) {
    HANDLE h = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<none>";
    std::string s(1 << 16, '\0');
    DWORD n = 0;
    ReadFile(h, s.data(), static_cast<DWORD>(s.size()), &n, nullptr);
    CloseHandle(h);
    s.resize(n);
    return s;
  }

  // True for directories as well as files, since it asks just whether the name has attributes.
  static bool exists(const wchar_t* name) {
    return GetFileAttributesW(name) != INVALID_FILE_ATTRIBUTES;
  }

  // Built with the fixture, before SetUp changes the current directory. The tests pass relative
  // names and count on them being resolved at the time of each call.
  Win32Platform host_{L"setup.exe"};
  fs::path dir_, home_;
};

// The value is a handle after a successful open_read or create; check ok() first, because the same
// field carries byte counts and positions for other calls.
Handle handle_of(const DosResult& r) { return static_cast<Handle>(r.value); }

const uint8_t* bytes_of(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

// The names in the current directory.
std::vector<std::wstring> names_here() {
  std::vector<std::wstring> names;
  for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename().wstring());
  // Directory iteration has no promised order, so the names are sorted before they are compared
  // with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// The file's last-write time read back as DOS words the way Windows shows them.
void dos_time_of(const wchar_t* name, WORD* date, WORD* time) {
  // Both words stay 0 on failure. Date 0 has month 0 and day 0, so it matches no valid date a test
  // expects. FileTimeToLocalFileTime applies the offset from UTC in force now, not the one in
  // force on the file's date, so a stamp from the other half of the year comes back unchanged only
  // if it was stored with today's offset.
  WIN32_FILE_ATTRIBUTE_DATA a;
  FILETIME local;
  *date = *time = 0;
  if (GetFileAttributesExW(name, GetFileExInfoStandard, &a) &&
      FileTimeToLocalFileTime(&a.ftLastWriteTime, &local))
    FileTimeToDosDateTime(&local, date, time);
}

TEST_F(Win32Files, ReadWriteSeekAndClose) {
  Bytes data(1000);
  // The pattern makes a wrong position visible: byte 0 is 0, byte 10 is 70 and byte 600 is 4200
  // mod 256 = 104.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  const DosResult c = host_.create("A.BIN", 0);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(host_.write(handle_of(c), data.data(), 1000).value, 1000u);
  ASSERT_TRUE(host_.commit(handle_of(c)).ok());

  const DosResult o = host_.open_read("A.BIN");
  ASSERT_TRUE(o.ok());
  const Handle h = handle_of(o);
  Bytes got(600);
  EXPECT_EQ(host_.read(h, got.data(), 600).value, 600u);
  // 1000 bytes are read in pieces of 600: the second read is short with 400, and the one after it
  // gives 0 at the end of the file, which is not an error.
  EXPECT_EQ(host_.read(h, got.data(), 600).value, 400u);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 400), Bytes(data.begin() + 600, data.end()));
  EXPECT_EQ(host_.read(h, got.data(), 600).value, 0u);
  EXPECT_EQ(host_.seek_set(h, 10).value, 10u);
  EXPECT_EQ(host_.read(h, got.data(), 5).value, 5u);
  EXPECT_EQ(got[0], data[10]);
  // A forward seek of 0 reports the position: 10 from the seek plus the 5 bytes just read.
  EXPECT_EQ(host_.seek_forward(h, 0).value, 15u);
  EXPECT_EQ(host_.seek_forward(h, 5).value, 20u);
  // Moving forward saturates at the top of the 32-bit range.
  EXPECT_EQ(host_.seek_set(h, 0xFFFFFFF0u).value, 0xFFFFFFF0u);
  // 0xFFFFFFF0 + 0x100 would need 33 bits; wrapping would give 0xF0 instead of the top of the
  // range.
  EXPECT_EQ(host_.seek_forward(h, 0x100).value, 0xFFFFFFFFu);
  EXPECT_EQ(host_.seek_forward(h, 0xFFFFFFFFu).value, 0xFFFFFFFFu);
  host_.close(h);
  EXPECT_EQ(host_.read(h, got.data(), 1).error, dos_error::invalid_handle);
}

// Until commit the output is a temporary file beside its path, named after
// it; the path keeps what was there. Commit puts the file in place, discard
// removes it, and either leaves no temporary file.
TEST_F(Win32Files, OutputsAppearOnlyAtCommit) {
  ASSERT_TRUE(CreateDirectoryW(L"OUT", nullptr));
  put(L"OUT\\OLD.TXT", "old contents");
  for (const char* name : {"OUT\\OLD.TXT", "OUT\\NEW.TXT"}) {
    SCOPED_TRACE(name);
    const std::wstring wide(name, name + std::strlen(name));
    // Drops the four characters "OUT\", the same offset that create gets below as the start of the
    // name.
    const std::wstring base = wide.substr(4);
    const std::wstring dotted = L"." + base;
    const std::string before = get(wide.c_str());
    // Discard comes first, because a commit changes the contents and `before` would no longer
    // describe the path in a following round.
    for (const bool keep : {false, true}) {
      const DosResult c = host_.create(name, 4);
      ASSERT_TRUE(c.ok()) << c.error;
      host_.write(handle_of(c), bytes_of("new"), 3);
      std::vector<std::wstring> during;
      for (const auto& e : fs::directory_iterator(L"OUT")) {
        const std::wstring n = e.path().filename().wstring();
        if (n.size() > dotted.size() && n.compare(0, dotted.size(), dotted) == 0)
          during.push_back(n);
      }
      ASSERT_EQ(during.size(), 1u);
      // A dot, the name, ".~sfx" and six more characters: 1 + 7 + 5 + 6 = 19 for OLD.TXT. Of those
      // last six the length alone is checked.
      EXPECT_EQ(during[0].size(), 1 + base.size() + 5 + 6);
      EXPECT_EQ(during[0].substr(1 + base.size(), 5), L".~sfx");
      EXPECT_EQ(get(wide.c_str()), before);
      if (keep) {
        ASSERT_TRUE(host_.commit(handle_of(c)).ok());
        EXPECT_EQ(get(wide.c_str()), "new");
      } else {
        host_.discard(handle_of(c));
        EXPECT_EQ(get(wide.c_str()), before);
      }
      EXPECT_FALSE(exists((L"OUT\\" + during[0]).c_str()));
    }
  }
  std::vector<std::wstring> names;
  for (const auto& e : fs::directory_iterator(L"OUT"))
    names.push_back(e.path().filename().wstring());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"NEW.TXT", L"OLD.TXT"}));
}

// Covers three targets: a plain file, one that is hidden and system, and a name not there yet. The
// attributes come from the file being replaced, while the time comes from set_file_time, called
// before commit.
TEST_F(Win32Files, ReplaceKeepsHiddenAndSystemAttributesAndTheMembersTime) {
  const DWORD hidden_system = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  put(L"OLD.TXT", "old contents");
  put(L"HID.TXT", "hidden", hidden_system);
  for (const char* name : {"OLD.TXT", "HID.TXT", "NEW.TXT"}) {
    const DosResult c = host_.create(name, 0);
    ASSERT_TRUE(c.ok()) << name << " " << c.error;
    host_.write(handle_of(c), bytes_of("new"), 3);
    // The date word holds 7 bits of year from 1980, 4 of month and 5 of day: 0x52CF is 41, 6, 15.
    // The time word holds 5 bits of hour, 6 of minute and 5 of two-second steps: 0x528F is 10, 20,
    // 15.
    host_.set_file_time(handle_of(c), 0x52CF, 0x528F);  // 2021-06-15 10:20:30
    const DosResult done = host_.commit(handle_of(c));
    ASSERT_TRUE(done.ok()) << name << " " << done.error;
    EXPECT_EQ(get(std::wstring(name, name + std::strlen(name)).c_str()), "new");
  }
  // Masked, because Windows may set other bits, such as the archive attribute, on a file that was
  // written.
  EXPECT_EQ(GetFileAttributesW(L"HID.TXT") & hidden_system, hidden_system);
  EXPECT_EQ(GetFileAttributesW(L"OLD.TXT") & hidden_system, 0u);
  EXPECT_EQ(GetFileAttributesW(L"NEW.TXT") & hidden_system, 0u);
  for (const wchar_t* name : {L"OLD.TXT", L"HID.TXT", L"NEW.TXT"}) {
    WORD date, time;
    dos_time_of(name, &date, &time);
    EXPECT_EQ(date, 0x52CF);
    EXPECT_EQ(time, 0x528F);
  }
}

// A commit that cannot put the file in place leaves the old one and no
// temporary file, and gives the DOS code.
TEST_F(Win32Files, FailedCommitKeepsTheOldFile) {
  put(L"A.TXT", "old");
  const DosResult c = host_.create("A.TXT", 0);
  ASSERT_TRUE(c.ok());
  host_.write(handle_of(c), bytes_of("new"), 3);
  // The file must turn read-only between create and commit: create itself refuses a read-only
  // target, and then the failure at commit would not be reached.
  ASSERT_TRUE(SetFileAttributesW(L"A.TXT", FILE_ATTRIBUTE_READONLY));  // meanwhile
  EXPECT_EQ(host_.commit(handle_of(c)).error, dos_error::access_denied);
  EXPECT_EQ(get(L"A.TXT"), "old");
  EXPECT_EQ(names_here(), std::vector<std::wstring>{L"A.TXT"});
}

// Each refusal must come with its DOS code and leave the directory as it was. A missing file and a
// missing directory on the way to it are told apart, and create gives access_denied both for a
// directory and for a read-only file.
TEST_F(Win32Files, FailuresCarryDosCodes) {
  put(L"RO.TXT", "keep", FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(CreateDirectoryW(L"DIR", nullptr));
  EXPECT_EQ(host_.open_read("MISSING.TXT").error, dos_error::file_not_found);
  EXPECT_EQ(host_.open_read("NODIR\\A.TXT").error, dos_error::path_not_found);
  EXPECT_EQ(host_.create("NODIR\\A.TXT", 6).error, dos_error::path_not_found);
  EXPECT_EQ(host_.create("DIR", 0).error, dos_error::access_denied);
  EXPECT_EQ(host_.create("RO.TXT", 0).error, dos_error::access_denied);
  EXPECT_EQ(get(L"RO.TXT"), "keep");
  // Refused before anything was written.
  EXPECT_EQ(names_here(), (std::vector<std::wstring>{L"DIR", L"RO.TXT"}));
  EXPECT_TRUE(fs::is_empty(L"DIR"));

  // Opens one file again and again until the host refuses. The loop ends through the host's own
  // limit on handles, and the file is known to be there, so the last error must be the one for too
  // many open files.
  std::vector<Handle> open;
  DosResult r;
  while ((r = host_.open_read("RO.TXT")).ok()) open.push_back(handle_of(r));
  EXPECT_EQ(r.error, dos_error::too_many_open_files);
  EXPECT_GE(open.size(), 20u);  // at least what DOS gives a program
  for (Handle h : open) host_.close(h);
  // An open that works again shows that closing gave the handles back.
  r = host_.open_read("RO.TXT");
  EXPECT_TRUE(r.ok());
  host_.close(handle_of(r));
}

TEST(Win32Errors, WindowsCodesMapOntoDosCodes) {
  // The DOS side is written as plain numbers, so a changed constant in the host shows up here.
  // Several Windows codes share one result, and the numbers often differ: ERROR_SHARING_VIOLATION
  // is 32 in Windows and becomes 5, ERROR_DISK_FULL is 112 and becomes 101.
  const struct {
    DWORD win32;
    uint16_t dos;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, 2},
      {ERROR_PATH_NOT_FOUND, 3},
      {ERROR_INVALID_NAME, 3},
      {ERROR_BAD_PATHNAME, 3},
      {ERROR_BAD_NETPATH, 3},
      {ERROR_REM_NOT_LIST, 3},
      {ERROR_BAD_DEV_TYPE, 3},  // what wine gives for a UNC path
      {ERROR_BAD_NET_NAME, 3},
      {ERROR_NO_NET_OR_BAD_PATH, 3},
      {ERROR_NETWORK_ACCESS_DENIED, 5},
      {ERROR_TOO_MANY_OPEN_FILES, 4},
      {ERROR_ACCESS_DENIED, 5},
      {ERROR_SHARING_VIOLATION, 5},
      {ERROR_WRITE_PROTECT, 5},
      {ERROR_UNABLE_TO_REMOVE_REPLACED, 5},
      {ERROR_INVALID_HANDLE, 6},
      {ERROR_OUTOFMEMORY, 8},
      {ERROR_INVALID_DRIVE, 15},
      {ERROR_DISK_FULL, 101},
      {ERROR_HANDLE_DISK_FULL, 101},
      {ERROR_NOT_READY, 31},
      {ERROR_CRC, 31},
      {ERROR_INVALID_PARAMETER, 31},
  };
  for (const auto& c : cases) EXPECT_EQ(dos_error_from_win32(c.win32), c.dos) << c.win32;
}

TEST_F(Win32Files, ExistenceTestFindsEveryKindOfFileButNoDirectory) {
  put(L"NORMAL.TXT", "n");
  put(L"RO.TXT", "r", FILE_ATTRIBUTE_READONLY);
  put(L"HID.TXT", "h", FILE_ATTRIBUTE_HIDDEN);
  put(L"SYS.TXT", "s", FILE_ATTRIBUTE_SYSTEM);
  ASSERT_TRUE(CreateDirectoryW(L"DIR", nullptr));
  const struct {
    const char* name;
    bool found;
  } cases[] = {
      {"NORMAL.TXT", true}, {"normal.txt", true}, {"RO.TXT", true},       {"HID.TXT", true},
      {"SYS.TXT", true},    {"DIR", false},       {"MISSING.TXT", false}, {"DIR\\X", false},
  };
  // Attributes do not hide a file from the test and case does not matter, but a directory counts
  // as not found, as does a name below a directory that holds no such file.
  for (const auto& c : cases) EXPECT_EQ(host_.file_exists(c.name, 0), c.found) << c.name;
}

// A member name that finds a file under another name (in another case, or
// as its short name) learns the name the file is kept under, as code page
// 437; its own name, or nothing, gives none.
TEST_F(Win32Files, ExistingNameIsTheFilesOwnWhenTheMembersDiffers) {
  put(L"a.txt", "a");
  put(L"A long name.txt", "long");
  put(L"\u00E9t\u00E9.txt", "e");
  ASSERT_TRUE(CreateDirectoryW(L"OUT", nullptr));
  put(L"OUT\\Mixed.Txt", "m");
  wchar_t alias[MAX_PATH];
  ASSERT_GT(GetShortPathNameW(L"A long name.txt", alias, MAX_PATH), 0u);
  // Where the volume keeps no short names, GetShortPathNameW gives back the long one. The test
  // stops here then, since the alias case below would have nothing to show.
  ASSERT_STRNE(alias, L"A long name.txt");
  std::string alias_name;
  // Narrowing one character at a time is valid for ASCII alone, where UTF-16 and code page 437
  // have the same values.
  for (const wchar_t* p = alias; *p != 0; ++p) {
    ASSERT_LT(*p, 0x80) << "the short name should be ASCII";
    alias_name += static_cast<char>(*p);
  }
  // kept_as is empty where the host should return length 0: the spelling already matches, or there
  // is no file. In the accented case 0x90 is a capital E acute and finds the file regardless of
  // case, and the answer carries 0x82, the small one.
  const struct {
    std::string path;
    uint16_t name_at;
    std::string kept_as;
  } cases[] = {
      {"A.TXT", 0, "a.txt"},
      {"a.txt", 0, ""},
      {alias_name, 0, "A long name.txt"},
      {"a long name.txt", 0, "A long name.txt"},
      {"\x90T\x90.TXT", 0, "\x82t\x82.txt"},  // code page 437 both ways
      {"OUT\\MIXED.TXT", 4, "Mixed.Txt"},
      {"out\\Mixed.Txt", 4, ""},  // the user's prefix may differ in case
      {"MISSING.TXT", 0, ""},
  };
  for (const auto& c : cases) {
    uint8_t out[256];
    const size_t n = host_.existing_name(c.path.c_str(), c.name_at, out, sizeof out);
    // The result is taken by its returned length, so the test does not depend on a terminator
    // after the name.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), c.kept_as) << c.path;
  }
}

// The bytes before name_at are the user's (UTF-8 here), those from it on
// a member's name in code page 437; create, file_exists and same_file all
// see the same host name.
TEST_F(Win32Files, MemberNamesAreCodePage437AndThePrefixIsHostText) {
  ASSERT_TRUE(CreateDirectoryW(L"d\u00E9st", nullptr));
  // The prefix with an e acute in UTF-8, then a name of the same two bytes
  // and a light shade cell, three code page 437 characters.
  const char* path = "d\xC3\xA9st\\\xC3\xA9\xB0.TXT";
  // Counted in bytes, not characters: d, the two bytes of the e acute, s, t and the backslash make
  // 6. The whole path is 13 bytes, so the later call with 20 leaves no part to be read as code
  // page 437.
  const uint16_t name_at = 6;
  // From byte 6 on, C3, A9 and B0 each become one character: U+251C, U+2310 and U+2591.
  const wchar_t* wide = L"d\u00E9st\\\u251C\u2310\u2591.TXT";
  EXPECT_FALSE(host_.file_exists(path, name_at));
  const DosResult c = host_.create(path, name_at);
  ASSERT_TRUE(c.ok()) << c.error;
  ASSERT_TRUE(host_.commit(handle_of(c)).ok());
  EXPECT_TRUE(exists(wide));
  EXPECT_TRUE(host_.file_exists(path, name_at));
  // The same bytes read as host text throughout name another file.
  EXPECT_FALSE(host_.file_exists(path, 20));
  // open_read takes no name_at, so the path is host text throughout and the three characters are
  // spelled in UTF-8.
  const DosResult o = host_.open_read("d\xC3\xA9st\\\xE2\x94\x9C\xE2\x8C\x90\xE2\x96\x91.TXT");
  ASSERT_TRUE(o.ok()) << o.error;
  EXPECT_TRUE(host_.same_file(path, name_at, handle_of(o)));
  host_.close(handle_of(o));
}

// The handle stays open while names are compared with it. Another case or a leading ".\" still
// finds the same file, and a name without a file gives false like any other mismatch.
TEST_F(Win32Files, SameFileKnowsTheOpenFileUnderAnySpelling) {
  put(L"PROG.EXE", "program");
  put(L"OTHER.EXE", "other");
  const DosResult o = host_.open_read("PROG.EXE");
  ASSERT_TRUE(o.ok());
  EXPECT_TRUE(host_.same_file("PROG.EXE", 0, handle_of(o)));
  EXPECT_TRUE(host_.same_file("prog.exe", 0, handle_of(o)));
  EXPECT_TRUE(host_.same_file(".\\PROG.EXE", 2, handle_of(o)));
  EXPECT_FALSE(host_.same_file("OTHER.EXE", 0, handle_of(o)));
  EXPECT_FALSE(host_.same_file("MISSING.EXE", 0, handle_of(o)));
  host_.close(handle_of(o));
}

TEST_F(Win32Files, FileTimeIsTheMembersDosWordsOrStaysWhenTheyAreNoTime) {
  // The valid rows include both ends of the DOS range, 1980 and 2107. Each invalid row breaks one
  // field: 0x01A1 has month bits 1101 = 13, and 0x601E has 30 two-second steps = 60 seconds.
  const struct {
    uint16_t date, time;
    bool valid;
  } cases[] = {
      {0x0021, 0x0000, true},   // 1980-01-01 00:00:00
      {0x52CF, 0x528F, true},   // 2021-06-15 10:20:30
      {0xFF9F, 0xBF7D, true},   // 2107-12-31 23:59:58
      {0x5A5A, 0x6000, true},   // 2025-02-26, in winter
      {0x0020, 0x6000, false},  // day 0
      {0x01A1, 0x6000, false},  // month 13
      {0x525E, 0x6000, false},  // 2021-02-30
      {0x5A21, 0xC000, false},  // hour 24
      {0x5A21, 0x6780, false},  // minute 60
      {0x5A21, 0x601E, false},  // 60 seconds
  };
  const uint16_t before_date = 0x4E6C, before_time = 0x7000;  // 2019-03-12 14:00:00
  for (const auto& c : cases) {
    const DosResult h = host_.create("T.TXT", 0);
    ASSERT_TRUE(h.ok());
    // A known valid time goes on first, so a refused second call has something to leave alone.
    // Without it the file would carry the time of the test run, which cannot be compared.
    host_.set_file_time(handle_of(h), before_date, before_time);
    host_.set_file_time(handle_of(h), c.date, c.time);
    ASSERT_TRUE(host_.commit(handle_of(h)).ok());
    WORD date, time;
    dos_time_of(L"T.TXT", &date, &time);
    EXPECT_EQ(date, c.valid ? c.date : before_date) << std::hex << c.date << " " << c.time;
    EXPECT_EQ(time, c.valid ? c.time : before_time) << std::hex << c.date << " " << c.time;
  }
}

// Standard input and output replaced by files for one test.
class Redirected : public Win32Files {
 protected:
  // The base SetUp runs first because "in" and "out" are relative names and belong in the fresh
  // directory. host_ was built before the standard handles are swapped, so these tests make a host
  // of their own afterwards.
  void SetUp() override {
    Win32Files::SetUp();
    put(L"in", keys_);
    in_ = CreateFileW(L"in", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // Sharing for reading lets get() open the output while this handle is still writing to it.
    out_ = CreateFileW(L"out", GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    old_in_ = GetStdHandle(STD_INPUT_HANDLE);
    old_out_ = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_INPUT_HANDLE, in_);
    SetStdHandle(STD_OUTPUT_HANDLE, out_);
  }
  void TearDown() override {
    // The old handles go back before the files are closed, so the process is not left with closed
    // standard handles. Closing must come before the base TearDown, because Windows will not
    // delete files held open without delete sharing.
    SetStdHandle(STD_INPUT_HANDLE, old_in_);
    SetStdHandle(STD_OUTPUT_HANDLE, old_out_);
    CloseHandle(in_);
    CloseHandle(out_);
    Win32Files::TearDown();
  }

  std::string keys_ = "x7y";
  HANDLE in_ = nullptr, out_ = nullptr, old_in_ = nullptr, old_out_ = nullptr;
};

TEST_F(Redirected, ConsoleBytesAreThePrograms) {
  std::string all;
  {
    // The inner block ends the host's life before the file is read, so output still held in its
    // buffer has been written by then.
    Win32Platform host(L"setup.exe");
    for (int b = 0; b < 256; ++b) {
      host.console_out(static_cast<uint8_t>(b));
      all += static_cast<char>(b);
    }
    for (int i = 0; i < 5000; ++i) host.console_out('\xDB');  // more than the buffer holds
    all += std::string(5000, '\xDB');
  }
  const std::string out = get(L"out");
  // The size is compared by itself so that a failure shows how much was lost or added. The
  // contents go through EXPECT_TRUE, which keeps 5256 binary bytes out of the message.
  EXPECT_EQ(out.size(), all.size());
  EXPECT_TRUE(out == all);
}

// Redirected, archive text passes unchanged too: control bytes included.
TEST_F(Redirected, ArchiveTextBytesPassUnchanged) {
  std::string all;
  {
    Win32Platform host(L"setup.exe");
    // The two calls alternate on the same byte, giving 0, 0, 1, 1 and so on for 512 bytes. That
    // also checks that both kinds of output keep their order relative to each other.
    for (int b = 0; b < 256; ++b) {
      host.console_text(static_cast<uint8_t>(b));
      host.console_out(static_cast<uint8_t>(b));
      all += static_cast<char>(b);
      all += static_cast<char>(b);
    }
  }
  EXPECT_TRUE(get(L"out") == all);
}

TEST_F(Redirected, EachInputByteIsAKeyEchoedAndThenInputEnds) {
  {
    Win32Platform host(L"setup.exe");
    host.console_out('?');
    EXPECT_EQ(host.key_in_echo(), 'x');
    EXPECT_EQ(host.key_in_echo(), '7');
    EXPECT_EQ(host.key_in_echo(), 'y');
    // The end of input gives -1, which no byte value can be, and adds nothing to the output.
    EXPECT_EQ(host.key_in_echo(), -1);
    // Here the host is still alive, so the explicit flush is what brings the prompt and the echoed
    // keys into the file.
    host.flush_console();
    EXPECT_EQ(get(L"out"), "?x7y");
  }
}

TEST(Win32Process, CommandTailIsTheArgumentsAsHostText) {
  // The program name goes, quotes are removed, and the spaces and the tab between arguments become
  // single spaces. The space inside the quotes stays, so the tail no longer shows where that
  // argument began and ended.
  Win32Platform host(L"\"C:\\Program Files\\setup.exe\" /W  \"d\u00E9st dir\"\t\\x");
  const std::string tail(reinterpret_cast<const char*>(host.command_tail()));
  // Cuts after the carriage return that ends the tail. If there were none, npos + 1 is 0 and the
  // empty string would fail the comparison.
  EXPECT_EQ(tail.substr(0, tail.find('\r') + 1), "/W d\xC3\xA9st dir \\x\r");
  Win32Platform bare(L"setup.exe");
  EXPECT_EQ(bare.command_tail()[0], 0x0D);
}

TEST(Win32Process, OwnPathVersionAndMemory) {
  Win32Platform host(L"setup.exe");
  EXPECT_EQ(host.major_version(), 5);
  // Laid out as DOS leaves it for a program: two zero bytes for an empty list of variables, the
  // word 1 in little-endian order, then the program's own path from byte 4.
  const uint8_t* env = host.environment_block();
  EXPECT_EQ(env[0], 0);
  EXPECT_EQ(env[1], 0);
  EXPECT_EQ(env[2], 1);
  EXPECT_EQ(env[3], 0);
  const char* own = reinterpret_cast<const char*>(env + 4);
  wchar_t module[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH);
  ASSERT_GT(n, 0u);
  std::string expected;
  for (DWORD i = 0; i < n; ++i) {
    ASSERT_LT(module[i], 0x80) << "the test program's path should be ASCII";
    expected += static_cast<char>(module[i]);
  }
  EXPECT_EQ(std::string(own), expected);
  // The reported path must also work: open_read takes it as it stands, and the file starts with
  // MZ, the signature of DOS and Windows programs.
  const DosResult o = host.open_read(own);
  ASSERT_TRUE(o.ok()) << own;
  uint8_t mz[2];
  EXPECT_EQ(host.read(static_cast<Handle>(o.value), mz, 2).value, 2u);
  EXPECT_EQ(mz[0], 'M');
  EXPECT_EQ(mz[1], 'Z');

  // Sizes here count paragraphs of 16 bytes. Taking 0x3000 of 0x4000 leaves 0x1000, so a request
  // for 0x1001 is one too many and gives null.
  EXPECT_EQ(host.largest_free_block(), 0x4000);
  uint8_t* block = host.allocate(0x3000);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
  EXPECT_EQ(block[0], 0);
  EXPECT_EQ(block[0x3000 * 16 - 1], 0);
  EXPECT_EQ(host.largest_free_block(), 0x1000);
  EXPECT_EQ(host.allocate(0x1001), nullptr);

  // Working memory: outside that plan, zeroed, 64-byte aligned, each block its own.
  const size_t sizes[] = {1, 64, 100000, 3 << 20};
  std::vector<uint8_t*> blocks;
  for (size_t size : sizes) {
    uint8_t* w = host.working_memory(size);
    ASSERT_NE(w, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % 64, 0u) << size;
    // Checked before the block is filled with 0xA5, so one that overlapped an earlier block would
    // show up as not zero.
    for (size_t i = 0; i < size; ++i) ASSERT_EQ(w[i], 0) << size << " " << i;
    std::memset(w, 0xA5, size);
    blocks.push_back(w);
  }
  // Looks at the first and last byte of each block once the others have been handed out and
  // filled; a later allocation must not have cleared or moved them.
  for (size_t k = 0; k < blocks.size(); ++k) {
    EXPECT_EQ(blocks[k][0], 0xA5);
    EXPECT_EQ(blocks[k][sizes[k] - 1], 0xA5);
  }
  EXPECT_EQ(host.largest_free_block(), 0x1000);
}

// A destination prefix behind which every name is a device (Windows reads
// "NUL:A.TXT" as NUL); a directory of a device's name is just a path.
TEST(Win32Process, DeviceDestinations) {
  Win32Platform host(L"setup.exe");
  // The colon after a device name is what counts, with an extension, a trailing space or a
  // directory before it making no difference. CONSOLE: merely begins like a device, and a bare
  // drive letter is no device.
  const struct {
    const char* prefix;
    bool device;
  } cases[] = {
      {"NUL:", true},          {"CON:", true},           {"nul:", true},   {"AUX.TXT:", true},
      {"COM1:", true},         {"D:\\X\\PRN:", true},    {"NUL :", true},  {"", false},
      {"D:", false},           {"DEST\\", false},        {"NUL\\", false}, {"CONSOLE:", false},
      {"\\\\.\\NUL\\", false}, {"D:\\NUL.DIR\\", false},
  };
  for (const auto& c : cases) EXPECT_EQ(host.destination_is_device(c.prefix), c.device) << c.prefix;
}

TEST(Win32Process, DeviceNamesAreRefused) {
  Win32Platform host(L"setup.exe");
  // An extension does not free a name: nul.txt and LPT9.DAT are refused like the bare devices, in
  // either case.
  const std::string names[] = {"CON", "nul.txt", "COM1", "LPT9.DAT"};
  for (const std::string& n : names)
    EXPECT_TRUE(host.is_device_name(reinterpret_cast<const uint8_t*>(n.data()), n.size())) << n;
  const std::string file = "README.TXT";
  EXPECT_FALSE(host.is_device_name(reinterpret_cast<const uint8_t*>(file.data()), file.size()));
  // Names Windows would strip to another are refused as well.
  for (const std::string& n : {std::string("A.TXT."), std::string("A.TXT ")})
    EXPECT_TRUE(host.alters_name(reinterpret_cast<const uint8_t*>(n.data()), n.size())) << n;
  EXPECT_FALSE(host.alters_name(reinterpret_cast<const uint8_t*>(file.data()), file.size()));
}

}  // namespace
}  // namespace sfx
