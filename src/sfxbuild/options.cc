// The option values that more than one command reads, checked and converted
// in one place, so that every command gives the same message for the same
// mistake.
#include "sfxbuild/options.h"

#include <algorithm>
#include <iterator>

#include "format/lzw_format.h"
#include "format/stub_image.h"
#include "sfxbuild/cp437_text.h"
#include "sfxbuild/dos_names.h"
#include "sfxbuild/host_files.h"

namespace sfx {
namespace {

// Decimal, or hexadecimal after 0x; at most 32 bits.
bool parse_offset(const std::string& text, uint32_t* offset) {
  // "0x" alone is not taken as hexadecimal, and then fails as decimal at the 'x'.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  // Ten digits are enough for 4294967295, and even ten hexadecimal digits stay below 2^40, so
  // `value` cannot overflow before the range check.
  if (digits.empty() || digits.size() > 10) return false;
  uint64_t value = 0;
  for (const char c : digits) {
    // Stays -1 for a sign, a space or a letter outside the number's base, which refuses the whole
    // text.
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return false;
    // "0x1F" gives 1, then 1 * 16 + 15 = 31.
    value = value * (hex ? 16 : 10) + static_cast<unsigned>(d);
  }
  if (value > 0xFFFFFFFFu) return false;
  *offset = static_cast<uint32_t>(value);
  return true;
}

}  // namespace

std::string target_help() {
  std::string text;
  for (const char* target : stub_targets) {
    if (!text.empty()) text += ", ";
    text += target;
    // Compares pointers, not text; this works because `target` is itself an element of
    // stub_targets.
    if (target == stub_targets[0]) text += " (the default)";
    if (find_embedded_stub(target) == nullptr) text += " (not built into this sfxbuild)";
  }
  return text;
}

std::vector<std::string> method_words() {
  std::vector<std::string> words = {"auto"};
  for (const MethodEntry& m : method_table()) words.push_back(std::to_string(m.number));
  return words;
}

std::vector<std::string> target_words() {
  std::vector<std::string> words;
  // Offers just the stubs that are built in, while target_help lists every target and marks those
  // without one.
  for (const EmbeddedStub& s : embedded_stubs()) words.emplace_back(s.target);
  return words;
}

std::vector<std::string> lzw_bits_words() {
  std::vector<std::string> words;
  // Runs over the same widths as parse_lzw_bits, so what is offered is what is accepted.
  for (unsigned width = lzw_first_width; width <= lzw_widest; ++width) {
    words.push_back(std::to_string(width));
  }
  return words;
}

// Supplies only the closing bracket; the help text it ends has to open it.
std::string fallback_help() { return std::string(default_fallback_name) + ")"; }

Status target_stub(const ParsedCommandLine& cl, const EmbeddedStub** stub) {
  const std::string* given = cl.value(opt_target);
  const std::string target = given != nullptr ? *given : stub_targets[0];
  // Checked even when --stub is given, so a misspelled target is a usage error in either case.
  if (std::find(std::begin(stub_targets), std::end(stub_targets), target) ==
      std::end(stub_targets)) {
    return Status::usage("unknown target '" + target + "' (" + target_help() + ")");
  }
  const EmbeddedStub* built_in = cl.has(opt_stub) ? nullptr : find_embedded_stub(target.c_str());
  // Asks for --stub again because built_in is also nullptr when --stub made the lookup needless.
  if (!cl.has(opt_stub) && built_in == nullptr) {
    return Status::bad_input("--target " + target + ": this sfxbuild has no " + target +
                             " stub built in (it was built without the cross compiler); give "
                             "--stub PATH");
  }
  // Reached only on success; after an error *stub keeps the caller's value.
  if (stub != nullptr) *stub = built_in;
  return Status::ok();
}

Status parse_method(const std::string* text, const MethodEntry** method) {
  *method = nullptr;
  // The nullptr set above stands for auto but also remains after both errors below, so callers
  // must check the Status before they read *method.
  if (text == nullptr || *text == "auto") return Status::ok();
  const std::optional<uint8_t> number = parse_method_number(*text);
  if (!number) {
    return Status::usage("unknown method '" + *text + "' (auto, " + method_choices() + ")");
  }
  *method = find_method(*number);
  // The text was a valid method number, but this build has no entry for it: bad input rather than
  // a usage error.
  if (*method == nullptr)
    return Status::bad_input("method " + *text + " is not available in this build");
  return Status::ok();
}

Status parse_lzw_bits(const std::string* text, EncodeOptions* options) {
  // Leaves lzw_bits as the caller set it.
  if (text == nullptr) return Status::ok();
  for (unsigned width = lzw_first_width; width <= lzw_widest; ++width) {
    // Compared as text, so a leading zero, a sign or a space is refused instead of being converted
    // away.
    if (*text == std::to_string(width)) {
      options->lzw_bits = static_cast<uint16_t>(width);
      return Status::ok();
    }
  }
  return Status::usage("--lzw-bits must be " + std::to_string(lzw_first_width) + " to " +
                       std::to_string(lzw_widest) + ", not '" + *text + "'");
}

Status given_offset(const ParsedCommandLine& cl, std::optional<uint32_t>* offset) {
  const std::string* text = cl.value(opt_offset);
  if (text == nullptr) return Status::ok();
  uint32_t value = 0;
  if (!parse_offset(*text, &value)) {
    return Status::usage(
        "--offset takes a byte position (decimal, or hexadecimal after 0x), not '" + *text + "'");
  }
  *offset = value;
  return Status::ok();
}

Status comment_text(const std::string& utf8, bool lossy, const std::string& what,
                    std::string* out) {
  std::string why;
  // '\0' stands for no substitute: a character that code page 437 lacks then fails the conversion,
  // and `why` goes into the message.
  if (utf8_to_cp437(utf8, lossy ? '?' : '\0', out, &why)) return Status::ok();
  return Status::bad_input(what + ": " + why + " (--lossy stores such characters as '?')");
}

bool given_dos_name(const std::string& utf8, std::string* name, std::string* why) {
  std::string cp437;
  // The 8.3 check works on the converted bytes, so it runs only after the conversion has
  // succeeded; *why comes from whichever step failed.
  return utf8_to_cp437(utf8, '\0', &cp437, why) && make_dos_name(cp437, name, why);
}

Status choose_fallback(const std::string* given, const std::string& output, std::string* name) {
  std::string why;
  // A name the user gave must be usable, so a bad one is an error and is not replaced by the
  // default.
  if (given != nullptr) {
    if (!given_dos_name(*given, name, &why)) {
      return Status::bad_input("--fallback '" + *given + "': " + why);
    }
    return Status::ok();
  }
  // A name taken from OUTPUT is only a suggestion, so its failure is no error and `why` is
  // dropped. "setup-program.exe" has 13 characters before the dot, too many for 8.3, and gives the
  // default.
  if (!given_dos_name(base_part(output), name, &why)) *name = default_fallback_name;
  return Status::ok();
}

}  // namespace sfx
