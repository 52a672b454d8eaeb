// sfxbuild extract --paths: each member into the folder its type 2 record
// names below the destination, made there and nowhere else; the records
// create writes, so that a tree comes back with its folders; and what
// extract never replaces: the archive it reads and the running sfxbuild.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archive_fixture.h"
#include "format/ext_record.h"
#include "sfxbuild/member_folders.h"
#include "test_files.h"

namespace sfx {
namespace {

namespace fs = std::filesystem;
using testing::append;
using testing::archive_of;
using testing::Bytes;
using testing::bytes_of;
using testing::listing;
using testing::record;
using testing::records_end;
using testing::run;
using testing::RunResult;
using testing::slurp;
using testing::stored;
using testing::TempDir;
using testing::write_bytes;
using testing::write_text;

const std::vector<std::string> utf8_locale = {"LC_ALL=C.UTF-8"};

// The records behind the end marker: one folder record per (member, text).
Bytes folder_records(const std::vector<std::pair<uint16_t, std::string>>& folders) {
  Bytes tail;
  for (const auto& [member, text] : folders)
    append(tail, record(record_directory, member, bytes_of(text)));
  append(tail, records_end());
  return tail;
}

mode_t current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

TEST(FolderParts, SplitsRelativeFoldersAndRefusesTheRest) {
  struct Case {
    std::string text;
    bool utf8;
    bool safe;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {"", false, true, {}},
      {"docs\\sub\\", false, true, {"docs", "sub"}},
      {"docs/sub", false, true, {"docs", "sub"}},
      {"a\\.\\\\b\\", false, true, {"a", "b"}},
      {"\x9A"
       "bung\\",
       true,
       true,
       {"\xC3\x9C"
        "bung"}},
      {"\x9A"
       "bung\\",
       false,
       true,
       {"\x9A"
        "bung"}},
      {"..\\x\\", false, false, {}},
      {"a\\..\\b\\", false, false, {}},
      {"\\abs\\", false, false, {}},
      {"/abs/", false, false, {}},
      {"C:\\x\\", false, false, {}},
      {"a\x01\\", false, false, {}},
      {"wild*\\", false, false, {}},
      {std::string(max_folder_text + 1, 'd'), false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    std::vector<std::string> parts;
    EXPECT_EQ(folder_parts(c.text, c.utf8, &parts), c.safe);
    if (c.safe) {
      EXPECT_EQ(parts, c.parts);
    }
  }
}

TEST(SfxbuildExtractPaths, EachMemberIntoItsRecordedFolderBelowTheDestination) {
  const std::string unsafe = "Skipped A.TXT: unsafe name, not extracted.\n";
  const std::string no_folder = "Skipped A.TXT: its folder cannot be made, not extracted.\n";
  const std::string done = "Expanding A.TXT Finished.\n";
  struct Case {
    const char* what;
    std::optional<std::string> folder;  // the record's text; nullopt: no record
    std::vector<std::string> options;   // behind the destination
    int status;
    std::string out;
    std::string file;  // where A.TXT lands below dest, "" nowhere
  };
  // clang-format off
  const Case cases[] = {
      {"no record", std::nullopt, {"--paths"}, 0, done, "A.TXT"},
      {"an empty record", "", {"--paths"}, 0, done, "A.TXT"},
      {"a folder", "docs\\", {"--paths"}, 0, done, "docs/A.TXT"},
      {"slashes and dots", "docs/./sub\\\\", {"--paths"}, 0, done, "docs/sub/A.TXT"},
      {"NULs at its end", std::string("docs\\\0\0", 7), {"--paths"}, 0, done, "docs/A.TXT"},
      {"code page 437", "\x9A" "bung\\", {"--paths"}, 0, done, "\xC3\x9C" "bung/A.TXT"},
      {"into a folder that exists", "there\\", {"--paths"}, 0, done, "there/A.TXT"},
      {"without --paths the folders go unused", "docs\\", {}, 0, done, "A.TXT"},
      {"climbing out", "..\\x\\", {"--paths"}, 1, unsafe, ""},
      {"climbing out further in", "a\\..\\..\\x\\", {"--paths"}, 1, unsafe, ""},
      {"absolute", "\\abs\\", {"--paths"}, 1, unsafe, ""},
      {"a drive", "C:\\x\\", {"--paths"}, 1, unsafe, ""},
      {"through a symbolic link", "link\\", {"--paths"}, 1, unsafe, ""},
      {"through a symbolic link further in", "link\\deeper\\", {"--paths"}, 1, unsafe, ""},
      {"a file in the way", "file\\x\\", {"--paths"}, 1, no_folder, ""},
  };
  // clang-format on
  const mode_t made_mode = 0777 & ~current_umask();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir root;
    fs::create_directories(root / "outside");
    fs::create_directories(root / "dest/there");
    fs::create_directory_symlink("../outside", root / "dest/link");
    write_text(root / "dest/file", "in the way");
    std::vector<std::pair<uint16_t, std::string>> folders;
    if (c.folder) folders.push_back({1, *c.folder});
    write_bytes(root / "X.SFX", archive_of({stored("A.TXT", "a")}, folder_records(folders)));
    const std::set<std::string> before = listing(root.path());

    std::vector<std::string> args = {"extract", "X.SFX", "-d", "dest"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult r = run(root.path(), args, SFXBUILD_PATH, 0, "", utf8_locale);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    if (!c.file.empty()) {
      EXPECT_EQ(slurp(root / "dest" / c.file), "a");
    }
    EXPECT_TRUE(fs::is_empty(root / "outside"));
    for (const std::string& entry : listing(root.path())) {
      if (before.count(entry) != 0) continue;
      EXPECT_EQ(entry.rfind("dest/", 0), 0u) << entry << " made outside the destination";
      struct stat st {};
      if (::lstat((root / entry).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        EXPECT_EQ(st.st_mode & 07777, made_mode) << entry;
      }
    }
  }
}

// Two members of one name in two folders: each lands in its own.
TEST(SfxbuildExtractPaths, OneNameInTwoFolders) {
  TempDir dir;
  write_bytes(dir / "X.SFX", archive_of({stored("README", "first"), stored("README", "second")},
                                        folder_records({{1, "a\\"}, {2, "b\\"}})));
  const RunResult r = run(dir.path(), {"extract", "X.SFX", "--paths", "-d", "out"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Expanding README Finished.\nExpanding README Finished.\n");
  EXPECT_EQ(slurp(dir / "out/a/README"), "first");
  EXPECT_EQ(slurp(dir / "out/b/README"), "second");

  // Replaced, each file waits for its rename with the others of its batch
  // while the run moves on to the next folder: each still lands in its own
  // (and with --sync the run ends with everything on the disk).
  write_bytes(dir / "Y.SFX", archive_of({stored("README", "first'"), stored("README", "second'")},
                                        folder_records({{1, "a\\"}, {2, "b\\"}})));
  const RunResult again =
      run(dir.path(), {"extract", "Y.SFX", "--paths", "-o", "--sync", "-d", "out"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(slurp(dir / "out/a/README"), "first'");
  EXPECT_EQ(slurp(dir / "out/b/README"), "second'");
  EXPECT_EQ(listing(dir / "out/a").size(), 1u);
  EXPECT_EQ(listing(dir / "out/b").size(), 1u);
}

// create -r records each file's folder: below the current directory as the
// path goes, below another directory from that directory's own name. With
// --paths the tree comes back with its folders (file names in 8.3, unique
// across the archive, so the program, which extracts flat, never meets two
// of one name); without, flat, as the program extracts it.
TEST(SfxbuildExtractPaths, ATreeComesBackWithItsFolders) {
  TempDir root;
  const std::map<std::string, std::string> files = {
      {"work/tree/readme.txt", "1"},
      {"work/tree/sub/notes.txt", "2"},
      {"work/tree/sub/readme.txt", "3"},
      {"work/tree/sub/deep/a.b.c", "4"},
      {"work/tree/\xC3\x9C"
       "bung/x.txt",
       "5"},
      {"other/y.txt", "6"},
      {"other/in/z.txt", "7"},
      {"abs/k.txt", "8"},
  };
  for (const auto& [path, text] : files) write_text(root / path, text);
  const std::map<std::string, std::string> extracted = {
      {"tree/README.TXT", "1"},
      {"tree/sub/NOTES.TXT", "2"},
      {"tree/sub/README~1.TXT", "3"},
      {"tree/sub/deep/A_B.C", "4"},
      {"tree/\xC3\x9C"
       "bung/X.TXT",
       "5"},
      {"other/Y.TXT", "6"},
      {"other/in/Z.TXT", "7"},
      {"abs/K.TXT", "8"},
  };
  const RunResult made =
      run(root / "work", {"create", "-rq", "t.sfx", "tree", "../other", (root / "abs").string()},
          SFXBUILD_PATH, 0, "", utf8_locale);
  ASSERT_EQ(made.status, 0) << made.err;
  const RunResult back = run(root / "work", {"extract", "t.sfx", "--paths", "-d", "out"},
                             SFXBUILD_PATH, 0, "", utf8_locale);
  EXPECT_EQ(back.status, 0) << back.err;
  std::set<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(root / "work/out")) {
    if (e.is_regular_file()) found.insert(fs::relative(e.path(), root / "work/out").string());
  }
  std::set<std::string> expected;
  for (const auto& [path, text] : extracted) {
    expected.insert(path);
    EXPECT_EQ(slurp(root / "work/out" / path), text) << path;
  }
  EXPECT_EQ(found, expected);

  const RunResult flat = run(root / "work", {"extract", "t.sfx", "-d", "flat"});
  EXPECT_EQ(flat.status, 0) << flat.err;
  EXPECT_EQ(listing(root / "work/flat").size(), extracted.size());
}

// Neither the archive being read nor the running sfxbuild is replaced, even
// with -o in their own directory: the program's refusal of its own file.
TEST(SfxbuildExtract, NeverReplacesTheArchiveOrTheRunningProgram) {
  TempDir dir;
  fs::create_directory(dir / "tool");
  fs::copy_file(SFXBUILD_PATH, dir / "tool/sfxbuild");
  const Bytes archive = archive_of(
      {stored("sfxbuild", "not a program"), stored("X.SFX", "nor this"), stored("OTHER", "fine")});
  write_bytes(dir / "tool/X.SFX", archive);
  const Bytes program = testing::read_bytes(dir / "tool/sfxbuild");
  const std::string refused = ": would replace this program, not extracted.\n";
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"-o"}, std::vector<std::string>{"-o", "--paths"}}) {
    std::vector<std::string> args = {"extract", "X.SFX", "-d", "."};
    args.insert(args.end(), options.begin(), options.end());
    const RunResult r = run(dir / "tool", args, (dir / "tool/sfxbuild").string());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "Skipped sfxbuild" + refused + "Skipped X.SFX" + refused +
                         "Expanding OTHER Finished.\n");
    EXPECT_EQ(testing::read_bytes(dir / "tool/sfxbuild"), program);
    EXPECT_EQ(testing::read_bytes(dir / "tool/X.SFX"), archive);
  }
}

}  // namespace
}  // namespace sfx
