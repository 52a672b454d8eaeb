// DOS 8.3 names: checking a name given in that form, and deriving a unique
// one from any host file name. Names are code page 437 bytes, upper case.
#ifndef SFX_SFXBUILD_DOS_NAMES_H_
#define SFX_SFXBUILD_DOS_NAMES_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sfx {

// Whether byte `c` (code page 437) may stand in a DOS name: letters, digits,
// ! # $ % & ' ( ) - @ ^ _ ` { } ~ and every byte from 0x80 up.
bool is_dos_name_char(uint8_t c);

// The upper case of a code page 437 byte: a-z, and the accented letters whose
// capital the code page holds (e with acute becomes E with acute, but a with
// grave stays, as the code page has no capital of it).
uint8_t dos_upper(uint8_t c);

// Upper-cases `name`, given in code page 437, into a DOS 8.3 name: a base of
// 1 to 8 characters, optionally a dot and an extension of 1 to 3. On failure
// returns false and puts the reason (without the name) into *why.
bool make_dos_name(std::string_view name, std::string* out, std::string* why);

// The 8.3 form of a host file name (UTF-8), before any ~N is added. The
// extension is what follows the last dot that is not the first character.
// Letters are upper-cased; every other character that cannot stand in a DOS
// name (other dots, blanks, + , ; = [ ] and the like, control characters,
// characters outside code page 437, bytes that are no UTF-8) becomes '_'.
// The base is cut to 8 characters and the extension to 3.
struct PlainDosName {
  std::string base;
  std::string ext;
  bool shortened = false;  // the base was cut
  std::string why;         // why this differs from the name upper-cased; empty when it does not
  std::string name() const { return ext.empty() ? base : base + "." + ext; }
};
PlainDosName plain_dos_name(std::string_view host_name);

// A unique 8.3 name for each of `host_names` (in UTF-8), by one rule: a name
// keeps its plain form when that was not shortened and no earlier name of
// the list took it; every other name gets the first free form with ~N
// (N from 1 up) at the end of its base, which is cut to leave room for it:
// six characters and ~1 to ~9, five and ~10 to ~99, and so on.
struct AssignedDosName {
  std::string name;
  bool renamed = false;  // differs from the host name upper-cased
};
std::vector<AssignedDosName> assign_dos_names(std::span<const std::string> host_names);

// Whether an 8.3 name names a DOS device (CON, PRN, AUX, NUL, COM1 to COM9,
// LPT1 to LPT9, with any extension): DOS opens the device, not a file.
bool is_dos_device_name(std::string_view name);

}  // namespace sfx

#endif  // SFX_SFXBUILD_DOS_NAMES_H_
