// The Win32 host's text rules: code page 437 and WTF-8 against UTF-16, the
// split of a path into host text and member name, the command-line argument
// rules, the reserved device names, the name ends Windows strips and a
// Windows name shown as code page 437. Built for Linux and for Windows.
#include "platform/win32/win32_text.h"

#include <gtest/gtest.h>

#include <string>

#include "util/cp437.h"

namespace sfx {
namespace {

using Bytes = std::basic_string<uint8_t>;

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::u16string to_utf16(const Bytes& path, size_t name_at) {
  std::u16string out(path.size(), u'\0');
  out.resize(path_to_utf16(path.data(), path.size(), name_at, out.data()));
  return out;
}

Bytes to_wtf8(const std::u16string& text) {
  Bytes out(3 * text.size(), 0);
  out.resize(utf16_to_wtf8(text.data(), text.size(), out.data()));
  return out;
}

// A key typed on a Windows console arrives as a character and becomes its byte.
TEST(Win32Text, EveryCodePage437ByteComesBackFromItsCharacter) {
  for (int b = 0; b < 256; ++b)
    EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(static_cast<uint8_t>(b))), b) << b;
  EXPECT_EQ(unicode_to_cp437(u'\u20AC'), -1);  // euro sign
  EXPECT_EQ(unicode_to_cp437(u'\u4E2D'), -1);
  EXPECT_EQ(unicode_to_cp437(u'\u00E9'), 0x82);
}

TEST(Win32Text, HostTextGoesToBytesAndBackUnchanged) {
  const struct {
    std::u16string text;
    std::string wtf8;
  } cases[] = {
      {u"D:\\dest", "D:\\dest"},
      {u"d\u00E9st", "d\xC3\xA9st"},
      {u"\u20AC\u4E2D", "\xE2\x82\xAC\xE4\xB8\xAD"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},  // a surrogate pair: one code point
      {u"a\xD800z", "a\xED\xA0\x80z"},      // unpaired surrogates keep their units
      {u"\xDC00\xD800", "\xED\xB0\x80\xED\xA0\x80"},
      {u"end\xD83D", "end\xED\xA0\xBD"},
  };
  for (const auto& c : cases) {
    const Bytes wtf8 = to_wtf8(c.text);
    EXPECT_EQ(wtf8, bytes(c.wtf8));
    EXPECT_EQ(to_utf16(wtf8, wtf8.size()), c.text);
  }
}

TEST(Win32Text, PathIsHostTextUpToTheNameAndCodePage437After) {
  const struct {
    std::string path;
    size_t name_at;
    std::u16string wide;
  } cases[] = {
      // The same two bytes: UTF-8 in the prefix, two characters in a name.
      {"d\xC3\xA9\\\xC3\xA9", 4, u"d\u00E9\\\u251C\u2310"},
      {"OUT\\\x82T.TXT", 4, u"OUT\\\u00E9T.TXT"},
      {"\xB0\xDB", 0, u"\u2591\u2588"},
      // Bytes that start no valid sequence stand for their own characters:
      // a lone continuation byte, a lead byte cut off by the name, an
      // overlong form and one beyond U+10FFFF.
      {"\x82X\\", 3, u"\u00E9X\\"},
      {"\xC3\\", 1, u"\u251C\\"},
      {"\xC0\xAF", 2, u"\u2514\u00BB"},
      {"\xF4\x90\x80\x80", 4, u"\u2320\u00C9\u00C7\u00C7"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_utf16(bytes(c.path), c.name_at), c.wide) << c.path;
}

TEST(Win32Text, ArgumentsFollowTheWindowsQuotingRules) {
  const struct {
    std::u16string line;
    std::u16string joined;
  } cases[] = {
      {u"setup.exe", u""},
      {u"setup.exe /W D:\\dest", u"/W D:\\dest"},
      {u"setup.exe  \t/W\t\tdest  ", u"/W dest"},
      {u"\"C:\\Program Files\\setup.exe\" /W", u"/W"},
      {u"\"setup\"x", u"x"},  // the program name ends at its closing quote
      {u"set\"up x", u"x"},
      {u"p \"a b\"", u"a b"},
      {u"p a\\\\b\\", u"a\\\\b\\"},  // backslashes before no quote are literal
      {u"p \"D:\\dest\\\\\"", u"D:\\dest\\"},
      {u"p a\\\"b", u"a\"b"},
      {u"p a\\\\\\\"b", u"a\\\"b"},
      {u"p \"a\"\"b\" c", u"a\"b c"},
      {u"p \"\" x", u" x"},
      {u"p \"open to the end", u"open to the end"},
      {u"p d\u00E9st", u"d\u00E9st"},
  };
  for (const auto& c : cases) {
    std::u16string out(c.line.size(), u'\0');
    out.resize(join_arguments(c.line.c_str(), out.data()));
    EXPECT_EQ(out, c.joined) << std::string(c.line.begin(), c.line.end());
  }
}

TEST(Win32Text, DeviceNames) {
  const struct {
    std::string name;
    bool device;
  } cases[] = {
      {"CON", true},      {"con", true},     {"Con.Txt", true}, {"NUL.TXT", true},
      {"PRN", true},      {"AUX.DAT", true}, {"COM1", true},    {"com9.log", true},
      {"LPT1", true},     {"LPT9.X", true},  {"CON ", true},    {"NUL  .TXT", true},
      {"CON.", true},     {"COM\xFD", true}, {"CONIN$", true},  {"conout$.x", true},
      {"CONSOLE", false}, {"COM", false},    {"COM10", false},  {"LPT", false},
      {"ACON", false},    {"NULL", false},   {"CO N", false},   {"COM1X", false},
      {"A.CON", false},   {"", false},       {" CON", false},   {"COM\xB0", false},
      {"CONIN", false},   {".NUL", false},   {"COM0", false},   {"LPT0.TXT", false},
  };
  for (const auto& c : cases) {
    const Bytes n = bytes(c.name);
    EXPECT_EQ(is_device_name(n.data(), n.size()), c.device) << '"' << c.name << '"';
  }
}

// Windows strips a name's trailing dots and blanks: such a member would land
// in another member's file.
TEST(Win32Text, NamesWindowsTrims) {
  const struct {
    std::string name;
    bool trimmed;
  } cases[] = {
      {"A.TXT.", true},  {"A.TXT ", true}, {"A. ", true},       {"...", true},
      {"   ", true},     {"A.TXT", false}, {".PROFILE", false}, {" A.TXT", false},
      {"A .TXT", false}, {"A\xFF", false}, {"", false},
  };
  for (const auto& c : cases) {
    const Bytes n = bytes(c.name);
    EXPECT_EQ(name_is_trimmed(n.data(), n.size()), c.trimmed) << '"' << c.name << '"';
  }
}

// A name from the disk goes to the console as code page 437, one byte a
// character; what code page 437 lacks, and what it holds only as a control
// byte's glyph (which would reach a pipe as that control byte), is '?'.
TEST(Win32Text, WindowsNamesAsCodePage437) {
  const struct {
    std::u16string name;
    std::string cp437;
  } cases[] = {
      {u"A long name.txt", "A long name.txt"},
      {u"\u00C9t\u00E9 \u2591.txt", "\x90t\x82 \xB0.txt"},
      {u"\u20AC\u4E2D.txt", "??.txt"},
      {u"\U0001F600x", "?x"},                      // a surrogate pair: one character
      {u"a\xD800z\xDC00", "a?z?"},                 // unpaired surrogates
      {u"\u263A\u266A\u25D9\x7F\u2302", "?????"},  // glyphs of control bytes; DEL
  };
  for (const auto& c : cases) {
    std::string out(c.name.size(), '\0');
    out.resize(name_to_cp437(c.name.data(), c.name.size(), reinterpret_cast<uint8_t*>(out.data()),
                             out.size()));
    EXPECT_EQ(out, c.cp437);
  }
  // Never more than capacity bytes.
  uint8_t two[2];
  EXPECT_EQ(name_to_cp437(u"ABCD", 4, two, sizeof two), 2u);
  EXPECT_EQ(two[1], 'B');
}

}  // namespace
}  // namespace sfx
