// The 8.3 naming rule for host file names and the UTF-8 / code page 437
// conversions behind names and comments.
#include "sfxbuild/dos_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "sfxbuild/cp437_text.h"
#include "util/cp437.h"

namespace sfx {
namespace {

// Runs tables of inputs through the DOS naming rule and the text conversions and compares the
// exact bytes that come back. Lists of names go through assign_dos_names, since what a name
// becomes depends on the others in its list; plain_dos_name is asked about one name at a time for
// its reason, and make_dos_name checks finished names again. Inputs are UTF-8 while expected names
// are code page 437, so the same letter is written with different bytes on the two sides of a row.
struct Expected {
  const char* name;  // code page 437 bytes
  // False when at most the letter case changed, as in readme.txt to README.TXT; true for a
  // replaced character, a dropped dot, a cut or a ~N.
  bool renamed;
};

// `count` names made of `stem` and a number, each too long for 8.3.
std::vector<std::string> numbered(const std::string& stem, int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(stem + std::to_string(i) + ".txt");
  return names;
}

TEST(DosNameRule, GivesEachInputOneUniqueName) {
  struct Case {
    const char* what;
    std::vector<std::string> inputs;
    // expected[k] belongs to inputs[k]: results keep the input order even where a later input
    // decides an earlier one. VERYLO~1.TXT fits and keeps its name, so verylongname.txt in front
    // of it has to take ~2.
    std::vector<Expected> expected;
  };
  // Some literals are split in two because a hex escape takes in every hex digit that follows:
  // "a\x01b" in one piece would read \x01b as a single escape.
  const Case cases[] = {
      {"a fitting name is only upper-cased", {"readme.txt"}, {{"README.TXT", false}}},
      {"several dots: the last one separates",
       {"changelog.Debian.gz", "a.b.c"},
       {{"CHANGE~1.GZ", true}, {"A_B.C", true}}},
      {"a long base always gets ~N",
       {"verylongname.txt", "verylongname2.txt"},
       {{"VERYLO~1.TXT", true}, {"VERYLO~2.TXT", true}}},
      {"a long extension is cut", {"page.html"}, {{"PAGE.HTM", true}}},
      {"leading dot", {".bashrc", ".config.json"}, {{"_BASHRC", true}, {"_CONFIG.JSO", true}}},
      {"a trailing dot is dropped", {"notes."}, {{"NOTES", true}}},
      {"blanks and characters a DOS name cannot hold",
       {"my file.txt", "a+b[1];x=y,z.c"},
       {{"MY_FILE.TXT", true}, {"A_B_1_~1.C", true}}},
      {"control characters",
       {"a\x01"
        "b\x7F"},
       {{"A_B_", true}}},
      {"code page 437 letters are kept and upper-cased where it has the capital",
       {"caf\xC3\xA9.txt", "\xC3\xA0la.txt"},
       {{"CAF\x90.TXT", false}, {"\x85LA.TXT", false}}},
      {"characters outside code page 437",
       {"\xE2\x82\xAC"
        "uro.txt",
        "\xE6\x97\xA5\xE6\x9C\xAC.doc", "\xE2\x98\xBA"},
       {{"_URO.TXT", true}, {"__.DOC", true}, {"_", true}}},
      {"bytes that are no UTF-8",
       {"\xFF"
        "ab",
        "\xC3"},
       {{"_AB", true}, {"_", true}}},
      {"case-only collisions: the first keeps the plain form",
       {"Read.me", "READ.ME", "read.me"},
       {{"READ.ME", false}, {"READ~1.ME", true}, {"READ~2.ME", true}}},
      {"a collision of a short name needs no cut",
       {"a.txt", "sub-dir-name-a.txt", "A.TXT"},
       {{"A.TXT", false}, {"SUB-DI~1.TXT", true}, {"A~1.TXT", true}}},
      {"an input that fits keeps its name even after a renamed one",
       {"verylongname.txt", "VERYLO~1.TXT"},
       {{"VERYLO~2.TXT", true}, {"VERYLO~1.TXT", false}}},
      {"a shortened name and a plain one with the same start",
       {"abcdefghij.txt", "abcdefgh.txt"},
       {{"ABCDEF~1.TXT", true}, {"ABCDEFGH.TXT", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Numbering starts again with each call, so VERYLO~1.TXT can be the expected name in more than
    // one row.
    const std::vector<AssignedDosName> got = assign_dos_names(c.inputs);
    // Must stop the test on a mismatch, as the loop below indexes inputs and expected by the size
    // of got.
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t k = 0; k < got.size(); ++k) {
      SCOPED_TRACE(c.inputs[k]);
      EXPECT_EQ(got[k].name, c.expected[k].name);
      EXPECT_EQ(got[k].renamed, c.expected[k].renamed);
    }
  }
}

TEST(DosNameRule, NumbersBeyondNineAndNinetyNineCutTheBaseFurther) {
  // Input i gets number i + 1, so 101 names pass both 9 and 99. The base stays at eight characters
  // with ~ and the digits counted in: six letters and ~9, five and ~10, four and ~100.
  const std::vector<AssignedDosName> got = assign_dos_names(numbered("longfilename", 101));
  ASSERT_EQ(got.size(), 101u);
  EXPECT_EQ(got[0].name, "LONGFI~1.TXT");
  EXPECT_EQ(got[8].name, "LONGFI~9.TXT");
  EXPECT_EQ(got[9].name, "LONGF~10.TXT");
  EXPECT_EQ(got[98].name, "LONGF~99.TXT");
  EXPECT_EQ(got[99].name, "LONG~100.TXT");
  EXPECT_EQ(got[100].name, "LONG~101.TXT");
  // Every result is a valid 8.3 name and none repeats.
  std::set<std::string> seen;
  for (const AssignedDosName& a : got) {
    std::string checked, why;
    // A finished name fed back in must be accepted and come out unchanged.
    EXPECT_TRUE(make_dos_name(a.name, &checked, &why)) << a.name << ": " << why;
    EXPECT_EQ(checked, a.name);
    EXPECT_TRUE(seen.insert(a.name).second) << a.name;
  }
}

TEST(DosNameRule, ReasonOfTheFirstChange) {
  struct Case {
    const char* in;
    const char* why;  // part of the reason; "" when the name fits as it is
  };
  // Where several rules are broken one reason is expected: .profile also has more than three
  // characters after its dot, but the missing base name is reported.
  const Case cases[] = {
      {"Readme.TXT", ""},
      {"my file", "a blank is not allowed"},
      {"a+b.txt", "'+' is not allowed"},
      {"\xE2\x82\xAC", "'\xE2\x82\xAC' is not in code page 437"},
      {"\xFF", "byte 0xFF is not UTF-8"},
      {".profile", "needs a base name before the dot"},
      {"a.b.c", "at most one dot"},
      {"123456789", "longer than 8"},
      {"a.", "ends in a dot"},
      {"a.text", "extension is longer than 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const std::string why = plain_dos_name(c.in).why;
    // An empty string is found in every string, so the search below would pass for any reason; a
    // name that fits needs the exact comparison.
    if (*c.why == '\0')
      EXPECT_EQ(why, "");
    else
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

TEST(DosNameRule, DeviceNames) {
  // An extension, even an empty one after a dot, does not stop a name from being a device.
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "COM1", "COM9", "LPT1", "LPT9", "CON.TXT",
                             "NUL.", "LPT3.DOC"}) {
    EXPECT_TRUE(is_dos_device_name(device)) << device;
  }
  // Near misses: COM needs one digit from 1 to 9, and CO.N has only CO before its dot.
  for (const char* file : {"CONX", "COM", "COM0", "COM10", "LPT", "XCON", "CO.N", "README.TXT"}) {
    EXPECT_FALSE(is_dos_device_name(file)) << file;
  }
}

TEST(DosUpper, LettersWithACapitalInTheCodePage) {
  // Both sides are code page 437 bytes. 0x85 maps to itself, which is why the naming table expects
  // \x85LA.TXT with its first letter unchanged.
  const std::pair<uint8_t, uint8_t> cases[] = {
      {'a', 'A'},   {'z', 'Z'}, {'A', 'A'}, {'1', '1'}, {'~', '~'}, {0x82, 0x90},  // e acute
      {0x81, 0x9A},                                                                // u diaeresis
      {0x87, 0x80},                                                                // c cedilla
      {0xA4, 0xA5},                                                                // n tilde
      {0x91, 0x92},                                                                // ae
      {0x85, 0x85},  // a grave: no capital in the code page
      {0xE1, 0xE1},  // sharp s
      {0xB0, 0xB0},  // a shade block
  };
  // Without the int the stream would print the byte as a character instead of a hex number.
  for (const auto& [in, out] : cases) EXPECT_EQ(dos_upper(in), out) << std::hex << int{in};
}

TEST(Cp437Text, ConvertsUtf8AndNamesWhatItCannot) {
  struct Case {
    const char* what;
    std::string in;
    const char* out;      // nullptr: refused
    const char* lossy;    // with '?' as the replacement
    const char* message;  // part of the refusal
  };
  const Case cases[] = {
      {"ASCII with line ends and tabs", "a\tb\r\nc", "a\tb\r\nc", "a\tb\r\nc", ""},
      {"letters and signs of the code page",
       "Gr\xC3\xBC\xC3\x9F"
       "e \xC2\xBD \xE2\x96\x91",
       "Gr\x81\xE1"
       "e \xAB \xB0",
       "Gr\x81\xE1"
       "e \xAB \xB0",
       ""},
      {"a character the code page lacks", "5 \xE2\x82\xAC", nullptr, "5 ?",
       "'\xE2\x82\xAC' (U+20AC) at offset 2 is not in code page 437"},
      {"outside the basic plane", "\xF0\x9F\x98\x80", nullptr, "?", "U+01F600"},
      {"a cut sequence", "ab\xC3", nullptr, "ab?", "byte 0xC3 at offset 2 is not UTF-8"},
      {"an overlong form", "\xC0\x80", nullptr, "??", "byte 0xC0 at offset 0"},
      {"a surrogate", "\xED\xA0\x80", nullptr, "???", "byte 0xED"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", nullptr, "????", "byte 0xF4"},
      {"a stray continuation byte", "a\x80", nullptr, "a?", "byte 0x80 at offset 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out, error;
    // '\0' as the replacement asks for a refusal instead of a substitute.
    const bool ok = utf8_to_cp437(c.in, '\0', &out, &error);
    if (c.out != nullptr) {
      EXPECT_TRUE(ok) << error;
      EXPECT_EQ(out, c.out);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    // out still holds the first call's result here, so a match also shows that the call replaces
    // its contents rather than appending.
    EXPECT_TRUE(utf8_to_cp437(c.in, '?', &out, &error));
    EXPECT_EQ(out, c.lossy);
  }
}

TEST(Cp437Text, EveryByteRoundTripsThroughUtf8) {
  // An int, because a uint8_t would wrap from 255 to 0 and the loop would never end.
  for (int b = 0; b < 256; ++b) {
    // Built with a length so that byte 0 gives a string of one character, not an empty one.
    const std::string byte(1, static_cast<char>(b));
    const std::string utf8 = cp437_to_utf8(byte);
    std::string back, error;
    ASSERT_TRUE(utf8_to_cp437(utf8, '\0', &back, &error)) << b << ": " << error;
    EXPECT_EQ(back, byte) << b;
    size_t pos = 0;
    EXPECT_EQ(next_utf8(utf8, &pos), cp437_to_unicode(static_cast<uint8_t>(b)));
    // The position reaching the end shows that the byte became exactly one UTF-8 character.
    EXPECT_EQ(pos, utf8.size());
  }
}

}  // namespace
}  // namespace sfx
