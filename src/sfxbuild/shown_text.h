// What sfxbuild writes of text that is not its own: archive text (names,
// folders and comments in code page 437) in the locale's character set, and
// the host's names in messages with their control bytes escaped, so that
// the output pipes and greps like any text and no byte can drive a terminal.
#ifndef SFX_SFXBUILD_SHOWN_TEXT_H_
#define SFX_SFXBUILD_SHOWN_TEXT_H_

#include <string>
#include <string_view>

namespace sfx {

// Code page 437 in one locale's character set: each byte as its character
// (a control byte as the glyph the code page gives it, ESC as ←, as the
// program shows it on a terminal), or '?' where the locale's set lacks the
// character (in the C locale every byte from 0x80 up and every control but
// TAB). TAB and LF pass; CR LF becomes LF, and so does a lone CR.
class LocaleText {
 public:
  // `locale` as setlocale takes it: "" for the user's (LC_ALL, LC_CTYPE,
  // LANG); a name the system lacks counts as "C".
  explicit LocaleText(const char* locale);

  std::string operator()(std::string_view cp437) const;

 private:
  std::string shown_[256];
};

// Archive text in the user's locale, as list, test, extract and the
// messages show it.
std::string locale_text(std::string_view cp437);

// Text of the host's (a path, a command-line word) for a message: each byte
// below 0x20 and 0x7F as an escape (\n, \r, \t, else \xHH), every other byte
// as it is, so that a message stays one line.
std::string escaped_controls(std::string_view text);

}  // namespace sfx

#endif  // SFX_SFXBUILD_SHOWN_TEXT_H_
