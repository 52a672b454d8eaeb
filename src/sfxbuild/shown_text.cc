// The locale's form of each code page 437 byte, worked out once through the
// C library's conversion in that locale, and the escapes of messages.
#include "sfxbuild/shown_text.h"

#include <climits>
#include <clocale>
#include <cwchar>

#include <locale.h>

#include "util/cp437.h"

namespace sfx {
namespace {

// The character a byte shows as: the code page's glyph for a control byte.
uint32_t glyph_of(uint8_t byte) {
  if (byte < 0x20) return cp437_low[byte];
  if (byte == 0x7F) return cp437_7f;
  return cp437_to_unicode(byte);
}

}  // namespace

LocaleText::LocaleText(const char* locale) {
  locale_t loc = newlocale(LC_CTYPE_MASK, locale, static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0))
    loc = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  const locale_t previous = uselocale(loc);
  for (unsigned b = 0; b < 256; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    if (byte == '\t' || byte == '\n') {
      shown_[b] = static_cast<char>(byte);
      continue;
    }
    char out[MB_LEN_MAX];
    std::mbstate_t state{};
    const size_t n = std::wcrtomb(out, static_cast<wchar_t>(glyph_of(byte)), &state);
    shown_[b] = n == static_cast<size_t>(-1) ? std::string("?") : std::string(out, n);
  }
  uselocale(previous);
  freelocale(loc);
}

std::string LocaleText::operator()(std::string_view cp437) const {
  std::string out;
  out.reserve(cp437.size());
  for (size_t i = 0; i < cp437.size(); ++i) {
    const auto byte = static_cast<uint8_t>(cp437[i]);
    if (byte == '\r') {
      if (i + 1 < cp437.size() && cp437[i + 1] == '\n') continue;  // CR LF: the LF follows
      out += '\n';
      continue;
    }
    out += shown_[byte];
  }
  return out;
}

std::string locale_text(std::string_view cp437) {
  static const LocaleText users("");
  return users(cp437);
}

std::string escaped_controls(std::string_view text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<uint8_t>(ch);
    if (c >= 0x20 && c != 0x7F) {
      out += ch;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace sfx
