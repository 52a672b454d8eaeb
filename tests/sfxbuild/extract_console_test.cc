// sfxbuild extract's console: as the program's bytes on a terminal, as one
// line per member into a pipe or file, and under -q only what tells of
// trouble; and the text sfxbuild writes itself in the locale's character
// set, in list, test and extract alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_fixture.h"
#include "sfxbuild/console_lines.h"
#include "sfxbuild/shown_text.h"
#include "test_files.h"

namespace sfx {
namespace {

using testing::append;
using testing::archive_of;
using testing::Bytes;
using testing::comment;
using testing::records_end;
using testing::run;
using testing::RunResult;
using testing::stored;
using testing::TempDir;
using testing::write_bytes;

// Feeds a console written as a string: bytes between [ and ] are archive
// text, the rest the program's own; '|' is a key read. Returns what the
// lines give back in the same notation.
std::string through_lines(bool quiet, const std::string& console) {
  ConsoleLines lines(quiet);
  bool text = false;
  for (const char c : console) {
    if (c == '[' || c == ']') {
      text = c == '[';
    } else if (c == '|') {
      lines.show_partial();
    } else if (text) {
      lines.text(static_cast<uint8_t>(c));
    } else {
      lines.own(static_cast<uint8_t>(c));
    }
  }
  lines.finish();
  std::string out;
  bool in_text = false;
  for (const ConsoleByte& b : lines.take()) {
    if (b.text != in_text) out += b.text ? '[' : ']';
    in_text = b.text;
    out += static_cast<char>(b.byte);
  }
  return in_text ? out + "]" : out;
}

TEST(ConsoleLines, LogAndQuietKeepWhatTheyShould) {
  const std::string bar = "\xB0\xB0\xB0\b\b\b\xDB\xDB\xDB\b\b\b";
  const std::string good = "Expanding [A.TXT] " + bar + "Finished. \r\n";
  const std::string bad = "Expanding [B.TXT] " + bar + "CRC mismatch, file damaged.\r\n";
  const std::string comment_line = "[About\r\nthis]\r\n";
  const std::string question = "[A.TXT] exists.  Overwrite it? [Y/N]:|y\r\n";
  struct Case {
    const char* what;
    bool quiet;
    std::string console, kept;
  };
  // clang-format off
  const Case cases[] = {
      {"a member's line", false, good, "Expanding [A.TXT] Finished.\n"},
      {"a damaged member's line", false, bad, "Expanding [B.TXT] CRC mismatch, file damaged.\n"},
      {"a comment keeps its text", false, comment_line, "[About\r\nthis]\n"},
      {"a question is shown before the key", false, question,
       "[A.TXT] exists.  Overwrite it? [Y/N]:y\n"},
      {"a line cut off by the end", false, "Expanding [C.TXT] \xB0\xB0", "Expanding [C.TXT]"},
      {"-q: no comment, no member extracted", true, comment_line + good + "\r\n", ""},
      {"-q: a damaged member", true, good + bad, "Expanding [B.TXT] CRC mismatch, file damaged.\n"},
      {"-q: a question", true, good + question, "[A.TXT] exists.  Overwrite it? [Y/N]:y\n"},
      {"-q: an error after Finished. follows its member", true,
       good + "Disk Error\r\n" + good, "Expanding [A.TXT] Finished.\nDisk Error\n"},
      {"-q: a warning in front of a header", true,
       "Warning!  Encountered bad archive header!\r\nSkipped 3 bytes.\r\n",
       "Warning!  Encountered bad archive header!\nSkipped 3 bytes.\n"},
      {"-q: a refusal names its member", true, good + "Skipped [X:Y]: unsafe name, not extracted.\r\n",
       "Skipped [X:Y]: unsafe name, not extracted.\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(through_lines(c.quiet, c.console), c.kept);
  }
}

TEST(LocaleText, CodePage437InTheLocalesCharacterSet) {
  const LocaleText utf8("C.UTF-8"), c_locale("C");
  struct Case {
    std::string cp437, in_utf8, in_c;
  };
  const Case cases[] = {
      {"PLAIN.TXT", "PLAIN.TXT", "PLAIN.TXT"},
      {"\x9A"
       "BER.TXT",
       "\xC3\x9C"
       "BER.TXT",
       "?BER.TXT"},
      {"\x1B[2J\x07\x7F", "\xE2\x86\x90[2J\xE2\x80\xA2\xE2\x8C\x82", "?[2J??"},  // ← • ⌂
      {"\x9B", "\xC2\xA2", "?"},  // ¢, never the C1 control
      {"one\r\ntwo\rthree\tfour\n", "one\ntwo\nthree\tfour\n", "one\ntwo\nthree\tfour\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in_utf8);
    EXPECT_EQ(utf8(c.cp437), c.in_utf8);
    EXPECT_EQ(c_locale(c.cp437), c.in_c);
  }
  EXPECT_EQ(LocaleText("no-such-locale")("\x9A"), "?");
  EXPECT_EQ(escaped_controls("a\nb\tc\rd\x1B\x7F\xC3\x9C"), "a\\nb\\tc\\rd\\x1B\\x7F\xC3\x9C");
}

// What sfxbuild writes itself, in each locale and into a pipe: `list | grep
// Ü` finds the member; a name the locale cannot show reads '?'.
TEST(SfxbuildText, ListTestAndExtractWriteTheLocalesCharacters) {
  const std::string name =
      "\x9A"
      "BER.TXT";
  Bytes tail = comment(0, "Gr\x81n");  // ü
  append(tail, records_end());
  const Bytes archive = archive_of({stored(name, "x")}, tail);
  struct Case {
    const char* locale;
    std::string shown, comment;
  };
  const Case cases[] = {
      {"C.UTF-8",
       "\xC3\x9C"
       "BER.TXT",
       "Gr\xC3\xBCn"},
      {"C", "?BER.TXT", "Gr?n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    TempDir dir;
    write_bytes(dir / "X.SFX", archive);
    const std::vector<std::string> env = {std::string("LC_ALL=") + c.locale};
    const RunResult listed = run(dir.path(), {"list", "X.SFX"}, SFXBUILD_PATH, 0, "", env);
    EXPECT_NE(listed.out.find("\n" + c.shown + "      2 stored"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("Archive comment: " + c.comment + "\n"), std::string::npos);
    const RunResult tested = run(dir.path(), {"test", "X.SFX"}, SFXBUILD_PATH, 0, "", env);
    EXPECT_EQ(tested.out, c.shown + "      OK\n1 member: all OK\n");
    const RunResult extracted =
        run(dir.path(), {"extract", "X.SFX", "-d", "out"}, SFXBUILD_PATH, 0, "", env);
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(extracted.out, c.comment + "\nExpanding " + c.shown + " Finished.\n");
  }
}

}  // namespace
}  // namespace sfx
