// DOS 8.3 names: the check of a given name and the rule that derives a
// unique one from a host file name.
#include "sfxbuild/dos_names.h"

#include <cstring>
#include <map>
#include <set>

#include "sfxbuild/cp437_text.h"
#include "util/cp437.h"

namespace sfx {
namespace {

// Words a byte for an error message. Blanks and bytes outside printable ASCII are spelled out,
// 0x1F as "byte 0x1F", so the message carries no raw control byte.
std::string describe_char(uint8_t c) {
  static const char hex[] = "0123456789ABCDEF";
  if (c == ' ') return "a blank";
  if (c > 0x20 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
  return std::string("byte 0x") + hex[c >> 4] + hex[c & 15];
}

constexpr size_t base_limit = 8;
constexpr size_t ext_limit = 3;

}  // namespace

bool is_dos_name_char(uint8_t c) {
  if (c >= 0x80) return true;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  // strchr also matches the string's closing zero, so without the first test a zero byte would
  // pass as allowed.
  return c != '\0' && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

uint8_t dos_upper(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 'A');
  if (c < 0x80) return c;
  // Latin-1 and Greek small letters lie 0x20 above their capitals.
  const uint32_t u = cp437_to_unicode(c);
  // 0xF7 is the division sign and 0x3C2 the final sigma: neither has its capital 0x20 below.
  const bool small =
      (u >= 0xE0 && u <= 0xFE && u != 0xF7) || (u >= 0x3B1 && u <= 0x3C9 && u != 0x3C2);
  const int upper = small ? unicode_to_cp437(u - 0x20) : -1;
  // A letter without a capital in the code page stays as it is and still counts as allowed.
  return upper < 0 ? c : static_cast<uint8_t>(upper);
}

// *out is written only on success. The order of the checks decides which reason is given for a
// name with several faults.
bool make_dos_name(std::string_view name, std::string* out, std::string* why) {
  if (name.empty()) {
    *why = "the name is empty";
    return false;
  }
  const size_t dot = name.find('.');
  // Splitting at the first dot leaves a second one in the extension: "A.B.C" gives "A" and "B.C",
  // which the test for one dot refuses.
  const std::string_view base = name.substr(0, dot);
  const std::string_view ext =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  for (unsigned char c : name) {
    if (c != '.' && !is_dos_name_char(c)) {
      *why = describe_char(c) + " is not allowed in a DOS name";
      return false;
    }
  }
  if (base.empty()) {
    *why = "a DOS name needs a base name before the dot";
    return false;
  }
  if (ext.find('.') != std::string_view::npos) {
    *why = "a DOS name has at most one dot";
    return false;
  }
  if (base.size() > base_limit) {
    *why = "the base name is longer than 8 characters";
    return false;
  }
  if (dot != std::string_view::npos && ext.empty()) {
    *why = "the name ends in a dot";
    return false;
  }
  if (ext.size() > ext_limit) {
    *why = "the extension is longer than 3 characters";
    return false;
  }
  out->clear();
  for (unsigned char c : name) out->push_back(static_cast<char>(dos_upper(c)));
  return true;
}

PlainDosName plain_dos_name(std::string_view host_name) {
  // The separator: the last dot that is not the first character.
  size_t dot = host_name.rfind('.');
  // ".bashrc" thus has no extension and becomes "_BASHRC".
  if (dot == 0) dot = std::string_view::npos;
  PlainDosName p;
  // Reasons in the order make_dos_name reports them; the first one found of
  // the most important kind wins.
  std::string bad_char, leading_dot, extra_dot, trailing_dot;
  for (size_t pos = 0; pos < host_name.size();) {
    const size_t at = pos;
    const uint32_t c = next_utf8(host_name, &pos);
    // Each character adds one byte to its part, however long its UTF-8 form, so the limits below
    // count characters.
    std::string& part = dot != std::string_view::npos && at > dot ? p.ext : p.base;
    if (at == dot) {
      // The extension stays empty, so name() drops the dot: "a." becomes "A".
      if (pos == host_name.size()) trailing_dot = "the name ends in a dot";
      continue;
    }
    if (c == '.') {
      (at == 0 ? leading_dot : extra_dot) = at == 0 ? "a DOS name needs a base name before the dot"
                                                    : "a DOS name has at most one dot";
      part.push_back('_');
      continue;
    }
    const int byte = c == invalid_utf8 ? -1 : unicode_to_cp437(c);
    if (byte >= 0 && is_dos_name_char(static_cast<uint8_t>(byte))) {
      part.push_back(static_cast<char>(dos_upper(static_cast<uint8_t>(byte))));
      continue;
    }
    if (bad_char.empty()) {
      if (c == invalid_utf8) {
        bad_char = describe_char(static_cast<uint8_t>(host_name[at])) + " is not UTF-8";
      } else if (byte < 0) {
        bad_char =
            std::string("'").append(host_name.substr(at, pos - at)) + "' is not in code page 437";
      } else {
        bad_char = describe_char(static_cast<uint8_t>(byte)) + " is not allowed in a DOS name";
      }
    }
    part.push_back('_');
  }
  // Only an empty host name gets here, as each character before the separator adds a byte.
  if (p.base.empty()) p.base.push_back('_');
  std::string too_long_base, too_long_ext;
  if (p.base.size() > base_limit) {
    p.base.resize(base_limit);
    p.shortened = true;
    too_long_base = "the base name is longer than 8 characters";
  }
  // A cut extension does not set shortened, so "index.html" may become INDEX.HTM without a number.
  if (p.ext.size() > ext_limit) {
    p.ext.resize(ext_limit);
    too_long_ext = "the extension is longer than 3 characters";
  }
  for (const std::string* reason :
       {&bad_char, &leading_dot, &extra_dot, &too_long_base, &trailing_dot, &too_long_ext}) {
    if (!reason->empty()) {
      p.why = *reason;
      break;
    }
  }
  return p;
}

// Works in two passes over one set of taken names. "readme.txt", "README.TXT" and
// "longfilename.txt" become README.TXT, README~1.TXT and LONGFI~1.TXT.
std::vector<AssignedDosName> assign_dos_names(std::span<const std::string> host_names) {
  std::vector<PlainDosName> plain;
  plain.reserve(host_names.size());
  for (const std::string& n : host_names) plain.push_back(plain_dos_name(n));

  std::vector<AssignedDosName> out(host_names.size());
  std::set<std::string> taken;
  // First every name that keeps its plain form, so that a later ~N can
  // never take a name that an input has as it is.
  for (size_t k = 0; k < plain.size(); ++k) {
    if (plain[k].shortened) continue;
    const std::string name = plain[k].name();
    // When the name is already taken, out[k].name stays empty, which marks the entry for the
    // second pass.
    if (taken.insert(name).second) out[k] = {name, !plain[k].why.empty()};
  }
  // Then the numbered forms, each plain form resuming where its last one
  // stopped.
  std::map<std::string, unsigned> next_number;
  for (size_t k = 0; k < plain.size(); ++k) {
    if (!out[k].name.empty()) continue;
    // A reference, so the count carries over to the next file of the same plain form. The number
    // last used is tried once more, found taken and passed.
    unsigned& n = next_number.try_emplace(plain[k].name(), 1).first->second;
    for (;; ++n) {
      std::string suffix = "~";
      suffix += std::to_string(n);
      // "~10" leaves five characters, as in LONGF~10. Different plain forms can meet after this
      // cut, LONGFILE and LONGFIVE both in LONGFI~1, so the set decides, not the counter.
      std::string name = plain[k].base.substr(0, base_limit - suffix.size()) + suffix;
      if (!plain[k].ext.empty()) name += "." + plain[k].ext;
      if (taken.insert(name).second) {
        out[k] = {name, true};
        break;
      }
    }
  }
  return out;
}

// Compares capitals only, so the name must be upper-cased already. CON.TXT matches; COM0 and COM10
// do not.
bool is_dos_device_name(std::string_view name) {
  const std::string_view base = name.substr(0, name.find('.'));
  for (const char* device : {"CON", "PRN", "AUX", "NUL"}) {
    if (base == device) return true;
  }
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
         base[3] >= '1' && base[3] <= '9';
}

}  // namespace sfx
