// The POSIX host's text rules: the view of standard output, what a byte of
// archive text or of the program's own text shows as in it, and the test of
// the locale's character set.
#include "platform/posix/terminal_text.h"

#include <langinfo.h>
#include <locale.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include "util/cp437.h"

namespace sfx {

bool is_utf8_codeset(const char* cs) {
  return cs != nullptr && (strcasecmp(cs, "UTF-8") == 0 || strcasecmp(cs, "UTF8") == 0);
}

bool locale_is_utf8() {
  char old[256] = "C";
  const char* cur = setlocale(LC_CTYPE, nullptr);
  if (cur != nullptr && strlen(cur) < sizeof old) memcpy(old, cur, strlen(cur) + 1);
  bool utf8 = setlocale(LC_CTYPE, "") != nullptr && is_utf8_codeset(nl_langinfo(CODESET));
  setlocale(LC_CTYPE, old);
  return utf8;
}

unsigned show_text_byte(uint8_t byte, TextView view, uint8_t out[3]) {
  const bool control =
      (byte < 0x20 && byte != '\r' && byte != '\n' && byte != '\t') || byte == 0x7F;
  switch (view) {
    case TextView::raw: break;
    case TextView::terminal_utf8:
      return utf8_of(control ? (byte == 0x7F ? cp437_7f : cp437_low[byte]) : cp437_to_unicode(byte),
                     out);
    case TextView::terminal_other:
      if (control || (byte >= 0x80 && byte <= 0x9F)) byte = '?';
      break;
  }
  out[0] = byte;
  return 1;
}

unsigned show_own_byte(uint8_t byte, TextView view, uint8_t out[3]) {
  if (byte >= 0x80 && view == TextView::terminal_utf8) return cp437_to_utf8(byte, out);
  out[0] = byte;
  return 1;
}

TextView text_view_of(int fd) {
  if (!isatty(fd)) return TextView::raw;
  return locale_is_utf8() ? TextView::terminal_utf8 : TextView::terminal_other;
}

}  // namespace sfx
