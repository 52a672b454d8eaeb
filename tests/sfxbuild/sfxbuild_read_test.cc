// sfxbuild list, test and extract on files of every kind that hold an
// archive: found at the start of a raw archive, by the configuration block
// of a program, or by the chain search behind a stub of another make; each
// member decoded and checked by test; the stub's own run by extract.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/failing_file.h"
#include "archive_fixture.h"
#include "codecs/encoder_table.h"
#include "far_positions.h"
#include "format/stub_image.h"
#include "sample_data.h"
#include "sfxbuild/archive_writer.h"
#include "sfxbuild/find_archive.h"
#include "test_files.h"

namespace sfx {
namespace {

namespace fs = std::filesystem;
using testing::append;
using testing::archive_of;
using testing::Bytes;
using testing::member_bytes;
using testing::MemberSpec;
using testing::read_bytes;
using testing::run;
using testing::RunResult;
using testing::slurp;
using testing::TempDir;
using testing::write_bytes;
using testing::write_text;

constexpr uint16_t date_word = (2022 - 1980) << 9 | 7 << 5 | 14;
constexpr uint16_t time_word = 9 << 11 | 30 << 5;

// One member of each method, all of `data`, really encoded.
ArchiveContents every_method(const Bytes& data) {
  ArchiveContents c;
  c.comment = "Every method";
  for (const MethodEntry& m : method_table()) {
    ArchiveMember a;
    a.name = "M";
    a.name += std::to_string(m.number);
    a.name += ".DAT";
    a.method = m.number;
    a.data = m.encode(data, {});
    a.osize = static_cast<uint32_t>(data.size());
    a.crc = crc16_of(data);
    a.date = date_word;
    a.time = time_word;
    c.members.push_back(a);
  }
  return c;
}

Bytes built(const ArchiveContents& contents) {
  Bytes archive;
  std::string error;
  EXPECT_TRUE(build_archive(contents, &archive, &error)) << error;
  return archive;
}

// A self-extracting program: `stub` (this build's by default) and the archive.
Bytes program_of(const Bytes& archive, const Bytes& stub = read_bytes(SFXSTUB_PATH)) {
  Bytes program;
  std::string error;
  EXPECT_TRUE(wrap_archive(stub, archive, "P.EXE", &program, &error)) << error;
  return program;
}

// The front of a self-extracting program of another make: no configuration
// block, noise in which one byte in five is 0x1A, a valid member header
// whose data ends where no header follows, and a lone end marker.
Bytes foreign_stub() {
  Bytes b = {'M', 'Z'};
  uint32_t x = 7;
  const auto noise = [&](int count) {
    for (int i = 0; i < count; ++i) {
      x = x * 1103515245 + 12345;
      const uint8_t v = static_cast<uint8_t>(x >> 24);
      b.push_back(v % 5 == 0 ? 0x1A : v);
    }
  };
  noise(1500);
  append(b, member_bytes(testing::stored("DECOY.BIN", std::string(40, 'd'))));
  b.push_back('x');
  noise(700);
  append(b, {0x1A, 0x00});
  noise(800);
  b.push_back('x');
  return b;
}

// A configuration block as the stub carries it, with `offset` patched in.
Bytes config_block(uint32_t offset) {
  Bytes b(sizeof(StubImageConfig), 0);
  std::memcpy(b.data(), stub_signature_head, 8);
  std::memcpy(b.data() + 8, stub_signature_tail, 8);
  store_le32(b.data() + stub_image_offset_field, offset);
  std::memcpy(b.data() + stub_image_fallback_field, "SFX.EXE", 7);
  return b;
}

// A stored member holding `data`.
ArchiveMember stored_member(const std::string& name, const Bytes& data) {
  ArchiveMember m;
  m.name = name;
  m.date = date_word;
  m.time = time_word;
  m.data = data;
  m.crc = crc16_of(data);
  m.osize = static_cast<uint32_t>(data.size());
  return m;
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n') + 1); }
std::string after_first_line(const std::string& text) { return text.substr(text.find('\n') + 1); }

// The console of a run as sfxbuild extract logs it into a pipe or a file:
// each CR LF line without the bar's cells and backspaces and without the
// blanks at its end, ended by LF.
std::string log_form(const std::string& console) {
  std::string out, line;
  for (size_t i = 0; i < console.size(); ++i) {
    const char c = console[i];
    if (c == '\r' && i + 1 < console.size() && console[i + 1] == '\n') {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out += line + "\n";
      line.clear();
      ++i;
    } else if (c != '\xB0' && c != '\xDB' && c != '\b') {
      line += c;
    }
  }
  return out + line;
}

// ---- finding the archive ----

TEST(SfxbuildFind, ListFindsTheArchiveInAnyKindOfFile) {
  const Bytes archive = built(every_method(testing::text_like(3000, 9)));
  const Bytes stub = read_bytes(SFXSTUB_RELEASE_PATH);
  const std::string at_stub = std::to_string(stub.size());
  const Bytes foreign = foreign_stub();
  const std::string at_foreign = std::to_string(foreign.size());
  Bytes behind_foreign = foreign;
  append(behind_foreign, archive);

  // A program whose one member is a stub: a second block, never patched.
  ArchiveContents with_stub;
  with_stub.members.push_back(stored_member("STUB.EXE", stub));
  const Bytes stub_inside = program_of(built(with_stub), stub);
  // A program whose member is a program: two patched blocks, the outer first.
  const Bytes inner = program_of(archive, stub);
  ArchiveContents with_program;
  with_program.members.push_back(stored_member("INNER.EXE", inner));
  const Bytes program_inside = program_of(built(with_program), stub);
  // Two patched blocks, the first naming a place where nothing chains.
  const auto two_blocks = [&](uint32_t second) {
    Bytes b = config_block(3);
    append(b, config_block(second));
    append(b, foreign);
    return b;
  };
  const uint32_t behind_two = static_cast<uint32_t>(2 * config_block(0).size() + foreign.size());
  Bytes second_block_works = two_blocks(behind_two);
  append(second_block_works, archive);
  Bytes no_block_works = two_blocks(5);
  append(no_block_works, archive);
  Bytes unpatched = config_block(0);
  append(unpatched, testing::bytes_of("just text\n"));
  const std::string at_two = std::to_string(behind_two);

  const std::string raw_listing = [&] {
    TempDir dir;
    write_bytes(dir / "RAW.BIN", archive);
    return after_first_line(run(dir.path(), {"list", "RAW.BIN"}).out);
  }();
  ASSERT_NE(raw_listing.find("M11.DAT"), std::string::npos) << raw_listing;

  struct Case {
    const char* what;
    Bytes file;
    std::vector<std::string> options;
    int status;
    std::string first;  // the listing's first line; the rest is the raw archive's
    const char* error;  // a part of standard error, or "" for none
  };
  const std::string via_block = " (configuration block)\n";
  const std::string via_search = " (found by search)\n";
  // clang-format off
  const Case cases[] = {
      {"raw archive", archive, {}, 0, "Archive at offset 0 (start of file)\n", ""},
      {"program", program_of(archive, stub), {}, 0, "Archive at offset " + at_stub + via_block, ""},
      {"foreign program", behind_foreign, {}, 0,
       "Archive at offset " + at_foreign + via_search, ""},
      {"second patched block", second_block_works, {}, 0,
       "Archive at offset " + at_two + via_block, ""},
      {"no patched block leads anywhere", no_block_works, {}, 0,
       "Archive at offset " + at_two + via_search, ""},
      {"offset given", behind_foreign, {"--offset", at_foreign}, 0,
       "Archive at offset " + at_foreign + " (given)\n", ""},
      {"offset given in hexadecimal", behind_foreign, {"--offset=0xc03"}, 0,
       "Archive at offset 3075 (given)\n", ""},
      {"text", testing::bytes_of("no archive \x1a here\n"), {}, 1, "", "no archive found\n"},
      {"stub never patched", unpatched, {}, 1, "",
       "no archive found (a stub whose configuration block names none)\n"},
      {"offset beyond the end", archive, {"--offset", "100000"}, 1, "",
       "--offset 100000 lies at or beyond the end of the file"},
      {"offset no number", archive, {"--offset", "12k"}, 2, "", "--offset takes a byte position"},
  };
  // clang-format on
  ASSERT_EQ(at_foreign, "3075");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_bytes(dir / "FILE", c.file);
    std::vector<std::string> args = {"list", "FILE"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult r = run(dir.path(), args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(first_line(r.out), c.first);
    if (c.status == 0) {
      EXPECT_EQ(after_first_line(r.out), raw_listing);
    }
    if (*c.error == '\0') {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
  }

  // Programs that hold a stub or a program among their members: the outer archive.
  for (const Bytes* file : {&stub_inside, &program_inside}) {
    TempDir dir;
    write_bytes(dir / "FILE", *file);
    const RunResult r = run(dir.path(), {"list", "FILE"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(first_line(r.out), "Archive at offset " + at_stub + " (configuration block)\n");
    EXPECT_NE(r.out.find(file == &stub_inside ? "STUB.EXE" : "INNER.EXE"), std::string::npos);
  }
}

// The stub's view wins over the search: a program whose first header is
// damaged is read from its patched offset, and the damage shows.
TEST(SfxbuildFind, ADamagedProgramIsReadFromItsConfigurationBlock) {
  Bytes archive = built(every_method(testing::text_like(3000, 9)));
  archive[1] = 0x77;  // the first header's method
  const Bytes stub = read_bytes(SFXSTUB_RELEASE_PATH);
  TempDir dir;
  write_bytes(dir / "P.EXE", program_of(archive, stub));
  for (const char* command : {"list", "test"}) {
    SCOPED_TRACE(command);
    const RunResult r = run(dir.path(), {command, "P.EXE"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("sfxbuild: P.EXE: warning: bad archive header\n", 0), 0u) << r.err;
    EXPECT_EQ(r.out.find("M2.DAT"), std::string::npos) << r.out;  // the member lost
    EXPECT_NE(r.out.find("M3.DAT"), std::string::npos) << r.out;
  }
  const RunResult listed = run(dir.path(), {"list", "P.EXE"});
  EXPECT_EQ(first_line(listed.out),
            "Archive at offset " + std::to_string(stub.size()) + " (configuration block)\n");
}

// ---- positions past 4 GiB ----

size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A 2 GiB file whose second member's size leads the next header past 4 GiB
// (a raw archive, and the same behind a stub): each command reads both
// members once, then ends with the warning and status 1, as the stub does.
TEST(SfxbuildRead, AHeaderPast4GiBEndsTheMembers) {
  TempDir dir;
  std::string why;
  if (!testing::write_sparse(dir / "RAW.BIN", testing::chain_past_4gib(0), &why) ||
      !testing::write_sparse(dir / "P.EXE",
                             testing::program_past_4gib(read_bytes(SFXSTUB_RELEASE_PATH)), &why))
    GTEST_SKIP() << why;
  // A command that loops is cut off by the cap on its output (and its alarm).
  constexpr long output_cap = 1 << 20;
  const std::string verdicts =
      "A.BIN         method 1 not supported\n"
      "B.BIN         method 1 not supported\n"
      "2 members: 0 OK, 2 not supported, 1 bad header\n";
  const struct {
    const char* file;
    std::string found;  // the listing's first line: the finder's answer
  } files[] = {
      {"RAW.BIN", "Archive at offset 0 (start of file)\n"},
      {"P.EXE", "Archive at offset " + std::to_string(read_bytes(SFXSTUB_RELEASE_PATH).size()) +
                    " (configuration block)\n"},
  };
  for (const auto& [file, found] : files) {
    const std::string warning =
        std::string("sfxbuild: ") + file + ": warning: bad archive header\n";
    SCOPED_TRACE(file);
    const RunResult listed = run(dir.path(), {"list", file}, SFXBUILD_PATH, output_cap);
    EXPECT_EQ(listed.status, 1);
    EXPECT_EQ(first_line(listed.out), found);
    EXPECT_EQ(occurrences(listed.out, "A.BIN"), 1u) << listed.out;
    EXPECT_EQ(occurrences(listed.out, "B.BIN"), 1u) << listed.out;
    EXPECT_NE(listed.out.find("\n2 members, 0 bytes"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.err, warning);

    const RunResult tested = run(dir.path(), {"test", file}, SFXBUILD_PATH, output_cap);
    EXPECT_EQ(tested.status, 1);
    EXPECT_EQ(tested.out, verdicts);
    EXPECT_EQ(tested.err, warning);

    const RunResult extracted =
        run(dir.path(), {"extract", file, "-d", "out"}, SFXBUILD_PATH, output_cap);
    EXPECT_EQ(extracted.status, 1);
    EXPECT_EQ(extracted.out, log_form(testing::far_console));
    EXPECT_EQ(extracted.err, "");
    EXPECT_TRUE(fs::is_empty(dir / "out"));
  }
}

// ---- test ----

TEST(SfxbuildTest, EveryMethodDecodesSound) {
  TempDir dir;
  // Larger than one input chunk, so that members span several.
  write_bytes(dir / "P.EXE", program_of(built(every_method(testing::text_like(150000, 4)))));
  const RunResult r = run(dir.path(), {"test", "P.EXE"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "M2.DAT        OK\n"
            "M3.DAT        OK\n"
            "M8.DAT        OK\n"
            "M9.DAT        OK\n"
            "M10.DAT       OK\n"
            "M11.DAT       OK\n"
            "6 members: all OK\n");
  EXPECT_EQ(r.err, "");
}

TEST(SfxbuildTest, SaysWhatIsWrongWithEachMember) {
  const Bytes text = testing::text_like(5000, 2);
  const Bytes packed = find_method(9)->encode(text, {});
  MemberSpec good;
  good.name = "GOOD.TXT";
  good.method = 9;
  good.stored = packed;
  good.original = text;
  MemberSpec bad_crc = good;
  bad_crc.name = "CRC.TXT";
  bad_crc.crc = crc16_of(text) ^ 1;
  MemberSpec flipped = testing::stored("FLIP.TXT", std::string(text.begin(), text.end()));
  flipped.stored[100] ^= 0x10;
  // Sizes that the data does not have, with the data's own CRC.
  MemberSpec short_one = testing::stored("SHORT.TXT", "twelve bytes");
  short_one.original.push_back('!');
  short_one.crc = crc16_of(short_one.stored);
  MemberSpec long_one = short_one;
  long_one.name = "LONG.TXT";
  long_one.original.resize(5);
  MemberSpec long_packed = good;
  long_packed.name = "LONGER.TXT";
  long_packed.original.resize(4000);
  long_packed.crc = crc16_of(text);
  MemberSpec old = testing::stored("OLD.BIN", "packed by a method of old");
  old.method = 4;
  MemberSpec wide = testing::stored("WIDE.BIN",
                                    "\x0e"
                                    "codes");
  wide.method = 8;
  MemberSpec no_setup = testing::stored("NOSETUP.BIN", "");
  no_setup.method = 8;
  MemberSpec cut = testing::stored("CUT.BIN", std::string(100, 'c'));

  Bytes archive;
  for (const MemberSpec* m :
       {&good, &bad_crc, &flipped, &short_one, &long_one, &long_packed, &old, &wide, &no_setup}) {
    append(archive, member_bytes(*m));
  }
  const Bytes junk = {'j', 0x1A, 'k'};  // a damaged header, skipped to the next
  archive.insert(archive.end(), junk.begin(), junk.end());
  append(archive, member_bytes(good));
  Bytes cut_bytes = member_bytes(cut);
  cut_bytes.resize(cut_bytes.size() - 40);  // the file ends inside its data
  append(archive, cut_bytes);

  TempDir dir;
  write_bytes(dir / "RAW.BIN", archive);
  const RunResult r = run(dir.path(), {"test", "RAW.BIN"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "GOOD.TXT      OK\n"
            "CRC.TXT       CRC mismatch\n"
            "FLIP.TXT      CRC mismatch\n"
            "SHORT.TXT     size mismatch (decodes to 12 bytes, not 13)\n"
            "LONG.TXT      size mismatch (decodes to more than 5 bytes)\n"
            "LONGER.TXT    size mismatch (decodes to more than 4000 bytes)\n"
            "OLD.BIN       method 4 not supported\n"
            "WIDE.BIN      packed with too many bits (14)\n"
            "NOSETUP.BIN   no set-up byte\n"
            "GOOD.TXT      OK\n"
            "CUT.BIN       data runs past the end of the file\n"
            "11 members: 2 OK, 8 damaged, 1 not supported, 1 bad header\n");
  EXPECT_EQ(r.err,
            "sfxbuild: RAW.BIN: warning: bad archive header\n"
            "sfxbuild: RAW.BIN: warning: skipped 3 bytes\n");
  EXPECT_EQ(testing::listing(dir.path()), std::set<std::string>{"RAW.BIN"});  // nothing written
}

TEST(SfxbuildTest, SeveralFilesEachUnderItsName) {
  TempDir dir;
  write_bytes(dir / "A.EXE", program_of(archive_of({testing::stored("ONE.TXT", "1")})));
  write_text(dir / "NOTES.TXT", "no archive here");
  MemberSpec damaged = testing::stored("TWO.TXT", "2");
  damaged.crc = 0;
  write_bytes(dir / "B.BIN", archive_of({damaged}));
  write_bytes(dir / "EMPTY.BIN", archive_of({}));
  struct Case {
    std::vector<std::string> files;
    int status;
    const char* out;
    const char* err;
  };
  const Case cases[] = {
      {{"A.EXE", "NOTES.TXT", "B.BIN"},
       1,
       "A.EXE:\nONE.TXT       OK\n1 member: all OK\n\nNOTES.TXT:\n\nB.BIN:\n"
       "TWO.TXT       CRC mismatch\n1 member: 0 OK, 1 damaged\n",
       "sfxbuild: NOTES.TXT: no archive found\n"},
      {{"A.EXE", "EMPTY.BIN"},
       0,
       "A.EXE:\nONE.TXT       OK\n1 member: all OK\n\nEMPTY.BIN:\n0 members: all OK\n",
       ""},
      {{"EMPTY.BIN"}, 0, "0 members: all OK\n", ""},
      {{}, 2, "", "sfxbuild: test needs at least one FILE (see 'sfxbuild --help')\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files.empty() ? "none" : c.files[0] + " ...");
    std::vector<std::string> args = {"test"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    const RunResult r = run(dir.path(), args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// ---- extract ----

// On a terminal, the same console bytes as the program run in the
// destination; into a pipe, those lines as a log; the same status and
// files, for a sound and a damaged archive.
TEST(SfxbuildExtract, DoesWhatTheProgramDoes) {
  ArchiveContents contents = every_method(testing::text_like(70000, 5));
  contents.members[1].comment = "second";
  const Bytes sound = built(contents);
  Bytes damaged = sound;
  damaged[29 + 5000] ^= 0xFF;  // inside the first member's data
  for (const Bytes* archive : std::initializer_list<const Bytes*>{&sound, &damaged}) {
    SCOPED_TRACE(archive == &sound ? "sound" : "damaged");
    TempDir dir;
    const std::string program = (dir / "P.EXE").string();
    write_bytes(program, program_of(*archive));
    ::chmod(program.c_str(), 0755);
    for (const char* sub : {"by-program", "on-terminal", "by-tool-on-terminal"})
      fs::create_directory(dir / sub);
    const RunResult by_program = run(dir / "by-program", {"/W"}, program);
    const RunResult by_tool = run(dir.path(), {"extract", "P.EXE", "-o", "-d", "by-tool"});
    EXPECT_EQ(by_tool.status, by_program.status);
    EXPECT_EQ(by_tool.status, archive == &sound ? 0 : 1);
    EXPECT_EQ(by_tool.err, "");
    EXPECT_EQ(by_tool.out, log_form(by_program.out));
    EXPECT_NE(by_tool.out.find("Every method\n"), std::string::npos) << by_tool.out;
    EXPECT_NE(by_tool.out.find("Expanding M2.DAT "), std::string::npos) << by_tool.out;
    EXPECT_EQ(testing::listing(dir / "by-tool"), testing::listing(dir / "by-program"));
    for (const auto& e : fs::directory_iterator(dir / "by-program")) {
      EXPECT_EQ(read_bytes(e.path()), read_bytes(dir / "by-tool" / e.path().filename()));
    }
    EXPECT_EQ(testing::run_on_terminal(dir.path(),
                                       {"extract", "P.EXE", "-o", "-d", "by-tool-on-terminal"},
                                       SFXBUILD_PATH, "C.UTF-8"),
              testing::run_on_terminal(dir / "on-terminal", {"/W"}, program, "C.UTF-8"));
  }
}

TEST(SfxbuildExtract, DestinationsQuestionsAndStatuses) {
  const std::string new_a = "new A\r\n";
  const Bytes archive =
      archive_of({testing::stored("A.TXT", new_a), testing::stored("B.TXT", "b")});
  const std::string a_done = "Expanding A.TXT Finished.\n";
  const std::string b_done = "Expanding B.TXT Finished.\n";
  const std::string question = "A.TXT exists.  Overwrite it? [Y/N]:";
  const std::string deep = std::string(100, 'd') + "/" + std::string(150, 'e') + "/with blank";
  struct Case {
    const char* what;
    std::vector<std::string> args;  // behind "extract"
    bool old_a;                     // out/A.TXT holds "old" before
    std::string input;
    int status;
    std::string out;
    const char* err;         // a part of standard error, or "" for none
    std::string a_file;      // the file A.TXT afterwards ("" none)
    std::string a_contents;  // what it holds
  };
  // clang-format off
  const Case cases[] = {
      {"into a new directory", {"FILE", "-d", "new/dir"}, false, "",
       0, a_done + b_done, "", "new/dir/A.TXT", new_a},
      {"into the current directory", {"FILE"}, false, "",
       0, a_done + b_done, "", "A.TXT", new_a},
      {"with backslashes", {"FILE", "-d", "win\\sub"}, false, "",
       0, a_done + b_done, "", "win/sub/A.TXT", new_a},
      {"ending in a colon", {"FILE", "-d", "c:"}, false, "",
       0, a_done + b_done, "", "c:/A.TXT", new_a},
      {"named like the program's help", {"FILE", "-d", "-h"}, false, "",
       0, a_done + b_done, "", "-h/A.TXT", new_a},
      {"with a blank", {"FILE", "-d", "a b"}, false, "",
       0, a_done + b_done, "", "a b/A.TXT", new_a},
      {"longer than the program's 80 bytes", {"FILE", "-d", deep}, false, "",
       0, a_done + b_done, "", deep + "/A.TXT", new_a},
      {"-o replaces", {"FILE", "-o", "-d", "out"}, true, "",
       0, a_done + b_done, "", "out/A.TXT", new_a},
      {"-n keeps", {"-n", "FILE", "-dout"}, true, "y",
       0, question + "n\n" + b_done, "", "out/A.TXT", "old"},
      {"asked, yes", {"FILE", "-d", "out"}, true, "y",
       0, question + "y\n" + a_done + b_done, "", "out/A.TXT", new_a},
      {"asked, other keys, then no", {"FILE", "-d", "out"}, true, "xN",
       0, question + "xN\n" + b_done, "", "out/A.TXT", "old"},
      {"asked, end of input", {"FILE", "-d", "out"}, true, "",
       1, question + "N\n" + b_done, "", "out/A.TXT", "old"},
      {"-q: only the question", {"FILE", "-q", "-d", "out"}, true, "y",
       0, question + "y\n", "", "out/A.TXT", new_a},
      {"-q -n: nothing", {"FILE", "-qn", "-d", "out"}, true, "",
       0, "", "", "out/A.TXT", "old"},
      {"destination is a file", {"FILE", "-d", "FILE"}, false, "",
       1, "", "sfxbuild: FILE: exists and is not a directory\n", "", ""},
      {"-o and -n", {"FILE", "-o", "-n"}, false, "",
       2, "", "give -o or -n, not both", "", ""},
      {"-d without a value", {"FILE", "-d"}, false, "",
       2, "", "-d needs a value", "", ""},
      {"no FILE", {"-o"}, false, "",
       2, "", "extract needs exactly one FILE", "", ""},
      {"no archive", {"NOTES.TXT", "-d", "out2"}, false, "",
       1, "", "sfxbuild: NOTES.TXT: no archive found\n", "", ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_bytes(dir / "FILE", archive);
    write_text(dir / "NOTES.TXT", "notes");
    if (c.old_a) write_text(dir / "out/A.TXT", "old");
    std::set<std::string> before = testing::listing(dir.path());
    std::vector<std::string> args = {"extract"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = run(dir.path(), args, SFXBUILD_PATH, 0, c.input);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    if (*c.err == '\0') {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    if (!c.a_file.empty()) {
      EXPECT_EQ(slurp(dir / c.a_file), c.a_contents);
    } else {
      EXPECT_EQ(testing::listing(dir.path()), before);  // nothing made
    }
  }
}

// Any file that holds an archive, under any name: one with a backslash,
// which the stub would take for a separator, is opened all the same.
TEST(SfxbuildExtract, FromAnyFileIntoAnAbsolutePath) {
  const Bytes archive = archive_of({testing::stored("A.TXT", "aa")});
  Bytes foreign = foreign_stub();
  append(foreign, archive);
  const struct {
    const char* name;
    const Bytes* bytes;
  } files[] = {{"RAW.BIN", &archive}, {"OLD.EXE", &foreign}, {"odd\\name.exe", &foreign}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    TempDir dir;
    write_bytes(dir / f.name, *f.bytes);
    const std::string dest = (dir / "abs/out").string();
    const RunResult r = run(dir.path(), {"extract", f.name, "-d", dest});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Expanding A.TXT Finished.\n");
    EXPECT_EQ(slurp(dir / "abs/out/A.TXT"), "aa");
  }
}

// The statuses agree: damage behind the end marker is a warning, status 0,
// for the program, list, test and extract alike; damage among the member
// headers is status 1 for all four.
TEST(SfxbuildStatuses, TheProgramAndTheToolsAgree) {
  const Bytes members = [] {
    Bytes b = member_bytes(testing::stored("A.TXT", "a"));
    append(b, member_bytes(testing::stored("B.TXT", "b")));
    return b;
  }();
  Bytes records_damaged = members;
  append(records_damaged, testing::end_marker());
  append(records_damaged, testing::bytes_of("junk"));
  append(records_damaged, testing::comment(0, "after the junk"));
  append(records_damaged, testing::records_end());
  Bytes header_damaged = member_bytes(testing::stored("A.TXT", "a"));
  append(header_damaged, testing::bytes_of("junk\x1A"));
  append(header_damaged, member_bytes(testing::stored("B.TXT", "b")));
  append(header_damaged, testing::end_marker());
  const struct {
    const char* what;
    const Bytes* archive;
    int status;
    const char* warning;  // what list and test say on standard error
  } cases[] = {
      {"damage behind the end marker", &records_damaged, 0,
       "warning: bad record behind the end marker"},
      {"damage among the headers", &header_damaged, 1, "warning: bad archive header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string program = (dir / "P.EXE").string();
    write_bytes(program, program_of(*c.archive));
    ::chmod(program.c_str(), 0755);
    fs::create_directory(dir / "by-program");
    EXPECT_EQ(run(dir.path(), {"by-program"}, program).status, c.status);
    for (const char* command : {"list", "test"}) {
      SCOPED_TRACE(command);
      const RunResult r = run(dir.path(), {command, "P.EXE"});
      EXPECT_EQ(r.status, c.status);
      EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
    }
    EXPECT_EQ(run(dir.path(), {"extract", "P.EXE", "-d", "by-tool"}).status, c.status);
    EXPECT_EQ(testing::read_bytes(dir / "by-tool/B.TXT"), testing::bytes_of("b"));
  }
}

// A read error while the archive is being found is the program's status 7
// for extract, bad input (1) for list and test; a file without an archive
// is 1 for all.
TEST(FindArchive, AReadErrorWhileFindingIsTheCommandsStatus) {
  Bytes file(100000, 'x');
  append(file, archive_of({testing::stored("A.TXT", "abc")}));
  for (const int read_error_status : {7, 1}) {
    SCOPED_TRACE(read_error_status);
    testing::FailingFile failing(file, 50000);
    ArchiveLocation at;
    const Status s = find_archive(failing, "F.EXE", std::nullopt, read_error_status, &at);
    EXPECT_EQ(s.exit_status(), read_error_status);
    EXPECT_EQ(s.message(), std::string("F.EXE: read error: ") + testing::FailingFile::reason);
    const Bytes text = testing::bytes_of("no archive here");
    MemoryFile plain(text);
    const Status none = find_archive(plain, "T.TXT", std::nullopt, read_error_status, &at);
    EXPECT_EQ(none.exit_status(), 1);
    EXPECT_EQ(none.message(), "T.TXT: no archive found");
  }
}

// A signal while a member is written ends sfxbuild by that signal, with no
// temporary file and no partial output left.
TEST(SfxbuildExtract, ASignalMidMemberLeavesNothing) {
  TempDir dir;
  write_bytes(
      dir / "P.EXE",
      program_of(archive_of({testing::stored("BIG.BIN", std::string(max_member_size, 'z'))})));
  fs::create_directory(dir / "out");
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE("signal " + std::to_string(sig));
    bool hit = false;
    for (int attempt = 0; attempt < 20 && !hit; ++attempt) {
      fs::remove_all(dir / "out");
      fs::create_directory(dir / "out");
      const pid_t pid = ::fork();
      if (pid == 0) {
        if (::chdir(dir.path().c_str()) != 0) ::_exit(120);
        if (std::freopen("/dev/null", "w", stdout) == nullptr) ::_exit(121);
        ::execl(SFXBUILD_PATH, SFXBUILD_PATH, "extract", "P.EXE", "-d", "out",
                static_cast<char*>(nullptr));
        ::_exit(122);
      }
      int wstatus = 0;
      while (::waitpid(pid, &wstatus, WNOHANG) == 0) {
        if (testing::unnamed_files(pid, dir / "out") > 0) {
          ::kill(pid, sig);
          hit = true;
          ::waitpid(pid, &wstatus, 0);
          break;
        }
      }
      if (!hit) continue;
      EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == sig) << wstatus;
      EXPECT_TRUE(fs::is_empty(dir / "out")) << *fs::directory_iterator(dir / "out");
    }
    EXPECT_TRUE(hit) << "the output was never seen being written";
  }
}

}  // namespace
}  // namespace sfx
