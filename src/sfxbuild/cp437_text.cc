// UTF-8 decoding and the conversions to and from code page 437.
#include "sfxbuild/cp437_text.h"

#include "util/cp437.h"

namespace sfx {
namespace {

std::string hex(uint32_t v, int digits) {
  static const char hex_digits[] = "0123456789ABCDEF";
  std::string s(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, v >>= 4) s[static_cast<size_t>(i)] = hex_digits[v & 15];
  return s;
}

}  // namespace

uint32_t next_utf8(std::string_view text, size_t* pos) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(*pos);
  size_t length = 0;
  uint32_t c = 0;
  uint32_t least = 0;  // below this the form is overlong
  if (lead < 0x80) {
    ++*pos;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1Fu, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0Fu, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07u, least = 0x10000;
  } else {
    ++*pos;
    return invalid_utf8;
  }
  if (text.size() - *pos < length) {
    ++*pos;
    return invalid_utf8;
  }
  for (size_t i = 1; i < length; ++i) {
    const uint8_t b = byte(*pos + i);
    if ((b & 0xC0) != 0x80) {
      ++*pos;
      return invalid_utf8;
    }
    c = c << 6 | (b & 0x3Fu);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++*pos;
    return invalid_utf8;
  }
  *pos += length;
  return c;
}

bool utf8_to_cp437(std::string_view text, char replacement, std::string* out, std::string* error) {
  out->clear();
  out->reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const size_t at = pos;
    const uint32_t c = next_utf8(text, &pos);
    const int byte = c == invalid_utf8 ? -1 : unicode_to_cp437(c);
    if (byte >= 0) {
      out->push_back(static_cast<char>(byte));
      continue;
    }
    if (replacement != '\0') {
      out->push_back(replacement);
      continue;
    }
    if (c == invalid_utf8) {
      *error = "byte 0x" + hex(static_cast<uint8_t>(text[at]), 2) + " at offset " +
               std::to_string(at) + " is not UTF-8";
    } else {
      *error = std::string("'").append(text.substr(at, pos - at)) + "' (U+" +
               hex(c, c > 0xFFFF ? 6 : 4) + ") at offset " + std::to_string(at) +
               " is not in code page 437";
    }
    return false;
  }
  return true;
}

std::string cp437_to_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    uint8_t buffer[3];
    const unsigned n = sfx::cp437_to_utf8(static_cast<uint8_t>(ch), buffer);
    out.append(reinterpret_cast<const char*>(buffer), n);
  }
  return out;
}

}  // namespace sfx
