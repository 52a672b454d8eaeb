// sfxbuild's --target: the built-in stub that create and wrap put in front
// for each system, --stub in its place, an unknown system, and a build that
// carries no Windows or DOS stub.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sfxbuild/archive_writer.h"
#include "test_files.h"

namespace sfx {
namespace {

using testing::read_bytes;
using testing::run;
using testing::RunResult;
using testing::TempDir;
using testing::write_text;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

#ifdef SFX_EMBEDDED_WINDOWS_STUB
constexpr const char* windows_stub = SFXSTUB_WINDOWS_PATH;
#else
constexpr const char* windows_stub = nullptr;  // this build made none
#endif
#ifdef SFX_EMBEDDED_DOS_STUB
constexpr const char* dos_stub = SFXSTUB_DOS_PATH;
#else
constexpr const char* dos_stub = nullptr;      // this build made none
#endif

// The program sfxbuild should write: `stub` in front of `raw`.
Bytes program_of(const std::string& stub, const Bytes& raw) {
  Bytes program;
  std::string error;
  EXPECT_TRUE(wrap_archive(read_bytes(stub), raw, "SETUP.EXE", &program, &error)) << error;
  return program;
}

// create and wrap give the same program for each way of naming a target.
TEST(SfxbuildTarget, CreateAndWrapPutTheTargetsStubInFront) {
  TempDir dir;
  write_text(dir / "A.TXT", "a");
  ASSERT_EQ(run(dir.path(), {"create", "--raw", "raw.bin", "A.TXT"}).status, 0);
  const Bytes raw = read_bytes(dir / "raw.bin");
  struct Case {
    std::vector<std::string> options;
    const char* stub;
  };
  std::vector<Case> cases = {
      {{}, SFXSTUB_RELEASE_PATH},
      {{"--target", "linux"}, SFXSTUB_RELEASE_PATH},
      // --stub wins over the target's stub, and needs none built in.
      {{"--target=windows", "--stub", SFXSTUB_RELEASE_PATH}, SFXSTUB_RELEASE_PATH},
  };
  if (windows_stub != nullptr) cases.push_back({{"--target", "windows"}, windows_stub});
  if (dos_stub != nullptr) cases.push_back({{"--target", "dos"}, dos_stub});
  for (const Case& c : cases) {
    for (const bool wrap : {false, true}) {
      SCOPED_TRACE((wrap ? "wrap " : "create ") +
                   (c.options.empty() ? std::string("(default)") : c.options[0]));
      std::vector<std::string> args = {"create", "SETUP.EXE", "A.TXT"};
      if (wrap) args = {"wrap", "raw.bin", "-o", "SETUP.EXE"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      const RunResult r = run(dir.path(), args);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(read_bytes(dir / "SETUP.EXE"), program_of(c.stub, raw));
      fs::remove(dir / "SETUP.EXE");
    }
  }
}

// The DOS program: DOS loads the MZ image alone (its size fields cover the
// stub, not the archive behind it), and list, test and extract find the
// archive through its configuration block.
TEST(SfxbuildTarget, TheDosProgramLoadsOnlyTheStubAndItsArchiveIsFound) {
  if (dos_stub == nullptr) GTEST_SKIP() << "this build has no DOS stub";
  TempDir dir;
  write_text(dir / "A.TXT", "some text");
  ASSERT_EQ(run(dir.path(), {"create", "--target", "dos", "SETUP.EXE", "A.TXT"}).status, 0);
  const Bytes program = read_bytes(dir / "SETUP.EXE");
  const size_t stub_size = fs::file_size(dos_stub);
  ASSERT_GT(program.size(), stub_size);
  ASSERT_EQ(program[0], 'M');
  ASSERT_EQ(program[1], 'Z');
  const size_t last = program[2] | program[3] << 8;
  const size_t pages = program[4] | program[5] << 8;
  EXPECT_EQ((pages - 1) * 512 + (last == 0 ? 512 : last), stub_size);
  const RunResult list = run(dir.path(), {"list", "SETUP.EXE"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out.rfind(
                "Archive at offset " + std::to_string(stub_size) + " (configuration block)\n", 0),
            0u)
      << list.out;
  EXPECT_EQ(run(dir.path(), {"test", "SETUP.EXE"}).status, 0);
  fs::create_directory(dir / "out");
  EXPECT_EQ(run(dir.path(), {"extract", "SETUP.EXE", "-d", "out"}).status, 0);
  EXPECT_EQ(read_bytes(dir / "out" / "A.TXT"), read_bytes(dir / "A.TXT"));
}

// An unknown system is wrong usage (status 2); a system whose stub this
// build lacks is refused with one line (status 1). Neither writes anything,
// and create refuses before it packs.
TEST(SfxbuildTarget, UnknownTargetsAndMissingStubsAreRefusedWithOneLine) {
  TempDir dir;
  write_text(dir / "A.TXT", "a");
  ASSERT_EQ(run(dir.path(), {"create", "--raw", "raw.bin", "A.TXT"}).status, 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  std::vector<Case> cases = {
      {{"create", "OUT", "A.TXT", "--target", "os2"}, 2, "unknown target 'os2'"},
      {{"wrap", "raw.bin", "-o", "OUT", "--target", "Linux"}, 2, "unknown target 'Linux'"},
  };
  if (windows_stub == nullptr) {
    const std::string lacking = "--target windows: this sfxbuild has no windows stub built in";
    cases.push_back({{"create", "OUT", "A.TXT", "--target", "windows"}, 1, lacking});
    cases.push_back({{"create", "OUT", "MISSING", "--target", "windows"}, 1, lacking});
    cases.push_back({{"wrap", "raw.bin", "-o", "OUT", "--target", "windows"}, 1, lacking});
  }
  if (dos_stub == nullptr) {
    cases.push_back({{"create", "OUT", "A.TXT", "--target", "dos"},
                     1,
                     "--target dos: this sfxbuild has no dos stub built in"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const RunResult r = run(dir.path(), c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("sfxbuild: " + c.message, 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_FALSE(fs::exists(dir / "OUT"));
  }
  // The help names each target and says which this build lacks (its lines
  // joined, as it wraps them at any blank).
  std::string help;
  for (const char c : run(dir.path(), {"create", "--help"}).out) {
    const bool blank = c == ' ' || c == '\n';
    if (!blank || (!help.empty() && help.back() != ' ')) help += blank ? ' ' : c;
  }
  EXPECT_NE(help.find("linux (the default)"), std::string::npos) << help;
  EXPECT_EQ(help.find("(not built into this sfxbuild)") == std::string::npos,
            windows_stub != nullptr && dos_stub != nullptr)
      << help;
}

}  // namespace
}  // namespace sfx
