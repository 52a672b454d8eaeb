// Text conversions of the Win32 host: code page 437 and WTF-8 to UTF-16 and
// back, the command-line argument rules, the device names Windows reserves
// and the name ends it strips. Plain functions without allocation, linked
// into the stub.
#include "platform/win32/win32_text.h"

#include "util/cp437.h"

namespace sfx {
namespace {

constexpr bool is_continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Decodes one WTF-8 sequence at p (available bytes left); returns its length
// and the code point, or 0 when p starts no valid sequence.
size_t decode_wtf8(const uint8_t* p, size_t left, uint32_t* code) {
  const uint8_t b = p[0];
  if (b < 0x80) {
    *code = b;
    return 1;
  }
  // The lead byte gives the length, its payload bits and the least code
  // point that needs this length.
  size_t n;
  uint32_t c, min;
  if ((b & 0xE0) == 0xC0) {
    n = 2;
    c = b & 0x1Fu;
    min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3;
    c = b & 0x0Fu;
    min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4;
    c = b & 0x07u;
    min = 0x10000;
  } else {
    return 0;
  }
  if (left < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if (!is_continuation(p[i])) return 0;
    c = (c << 6) | (p[i] & 0x3Fu);
  }
  if (c < min || c > 0x10FFFF) return 0;  // overlong or out of range
  *code = c;
  return n;
}

constexpr bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

constexpr uint8_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

bool equals_ignoring_case(const uint8_t* name, size_t length, const char* word) {
  for (size_t i = 0; i < length; ++i, ++word)
    if (*word == '\0' || upper(name[i]) != static_cast<uint8_t>(*word)) return false;
  return *word == '\0';
}

// A port number as Windows reads it in COM and LPT names: 1 to 9 and the
// superscripts 1, 2 and 3 (code page 437 has only the 2).
bool is_port_digit(uint8_t byte) {
  const uint32_t c = cp437_to_unicode(byte);
  return (c >= '1' && c <= '9') || c == 0x00B9 || c == 0x00B2 || c == 0x00B3;
}

}  // namespace

size_t utf16_to_wtf8(const char16_t* in, size_t count, uint8_t* out) {
  size_t n = 0;
  for (size_t i = 0; i < count; ++i) {
    uint32_t c = in[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && in[i + 1] >= 0xDC00 && in[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (in[++i] - 0xDC00u);
      out[n++] = static_cast<uint8_t>(0xF0 | (c >> 18));
      out[n++] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
      out[n++] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
      out[n++] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    } else {  // the basic plane, an unpaired surrogate included
      n += utf8_of(c, out + n);
    }
  }
  return n;
}

size_t path_to_utf16(const uint8_t* path, size_t length, size_t name_at, char16_t* out) {
  size_t n = 0;
  size_t i = 0;
  while (i < length) {
    uint32_t c = 0;
    const size_t used = i < name_at ? decode_wtf8(path + i, name_at - i, &c) : 0;
    if (used == 0) {
      out[n++] = static_cast<char16_t>(cp437_to_unicode(path[i++]));
      continue;
    }
    i += used;
    if (c >= 0x10000) {
      out[n++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out[n++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out[n++] = static_cast<char16_t>(c);
    }
  }
  return n;
}

size_t join_arguments(const char16_t* p, char16_t* out) {
  // The program name: up to the closing quote when it starts with one,
  // otherwise up to a blank; no backslash rules apply to it.
  if (*p == u'"') {
    for (++p; *p != 0 && *p != u'"';) ++p;
    if (*p == u'"') ++p;
  } else {
    while (*p != 0 && !is_blank(*p)) ++p;
  }
  size_t n = 0;
  bool first = true;
  for (;;) {
    while (is_blank(*p)) ++p;
    if (*p == 0) break;
    if (!first) out[n++] = u' ';
    first = false;
    bool quoted = false;
    for (;;) {
      size_t backslashes = 0;
      for (; *p == u'\\'; ++p) ++backslashes;
      if (*p == u'"') {
        // 2n backslashes and a quote: n backslashes, and the quote opens or
        // closes a quoted stretch; 2n+1: n backslashes and a literal quote.
        // Inside a quoted stretch a doubled quote is a literal quote.
        for (size_t k = 0; k < backslashes / 2; ++k) out[n++] = u'\\';
        if (backslashes % 2 == 1) {
          out[n++] = u'"';
        } else if (quoted && p[1] == u'"') {
          out[n++] = u'"';
          ++p;
        } else {
          quoted = !quoted;
        }
        ++p;
        continue;
      }
      for (size_t k = 0; k < backslashes; ++k) out[n++] = u'\\';
      if (*p == 0 || (!quoted && is_blank(*p))) break;
      out[n++] = *p++;
    }
  }
  return n;
}

bool is_device_name(const uint8_t* name, size_t length) {
  // Windows looks at the part before the first dot, trailing blanks dropped.
  size_t base = 0;
  while (base < length && name[base] != '.') ++base;
  while (base > 0 && name[base - 1] == ' ') --base;
  static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* device : devices)
    if (equals_ignoring_case(name, base, device)) return true;
  return base == 4 && is_port_digit(name[3]) &&
         (equals_ignoring_case(name, 3, "COM") || equals_ignoring_case(name, 3, "LPT"));
}

bool name_is_trimmed(const uint8_t* name, size_t length) {
  return length > 0 && (name[length - 1] == '.' || name[length - 1] == ' ');
}

size_t name_to_cp437(const char16_t* name, size_t count, uint8_t* out, size_t capacity) {
  size_t n = 0;
  for (size_t i = 0; i < count && n < capacity; ++i) {
    const char16_t c = name[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && name[i + 1] >= 0xDC00 && name[i + 1] < 0xE000)
      ++i;  // one character beyond the basic plane: '?' below
    const int byte = unicode_to_cp437(c);
    out[n++] = byte < 0x20 || byte == 0x7F ? static_cast<uint8_t>('?') : static_cast<uint8_t>(byte);
  }
  return n;
}

}  // namespace sfx
