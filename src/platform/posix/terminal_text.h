// The POSIX host's text rules: how archive text reaches standard output.
// Into a pipe or a file it passes unchanged; on a terminal it is made
// harmless, code page 437 shown as UTF-8 where the locale's character set is
// UTF-8. Plain functions without the host class, for the host and for any
// tool that shows archive text.
#ifndef SFX_PLATFORM_POSIX_TERMINAL_TEXT_H_
#define SFX_PLATFORM_POSIX_TERMINAL_TEXT_H_

#include <stdint.h>

namespace sfx {

// How archive text reaches standard output: unchanged into a pipe or file,
// else made harmless for a terminal of either kind.
enum class TextView : uint8_t { raw, terminal_utf8, terminal_other };

// The view for text written to fd: raw unless fd is a terminal, then by
// whether the locale's character set is UTF-8.
TextView text_view_of(int fd);
// What one byte of archive text shows as in that view: writes 1 to 3 bytes
// to out and returns their number.
unsigned show_text_byte(uint8_t byte, TextView view, uint8_t out[3]);

// What one byte of the program's own text shows as in that view: on a
// UTF-8 terminal, a byte from 0x80 up is its code page 437 character;
// every other byte passes unchanged. Writes 1 to 3 bytes to out and returns
// their number.
unsigned show_own_byte(uint8_t byte, TextView view, uint8_t out[3]);

// Whether a character set's name (nl_langinfo(CODESET)) is UTF-8's.
bool is_utf8_codeset(const char* codeset);
// Whether the user's locale (LC_ALL, LC_CTYPE, LANG) is UTF-8; the
// process's own locale is left as it was found.
bool locale_is_utf8();

}  // namespace sfx

#endif  // SFX_PLATFORM_POSIX_TERMINAL_TEXT_H_
