// The folder of each member, from the type 2 records behind the end marker:
// read as the stub reads the records (its quiet header walk to the end
// marker, its scan over damage), keeping the directory records it passes
// over; and the check that turns a folder text into host folders below the
// destination, for list and extract --paths.
#ifndef SFX_SFXBUILD_MEMBER_FOLDERS_H_
#define SFX_SFXBUILD_MEMBER_FOLDERS_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace sfx {

// The longest folder text taken; a longer record names no folder a member
// may go into.
inline constexpr size_t max_folder_text = 4096;

// Each member's folder text by the member's number (1 for the first), as its
// record holds it ("docs\sub\"), NULs at its end left out; the first record
// of a number counts. Damage is passed over quietly: the stub's own walk
// over the records reports it.
std::map<uint16_t, std::string> read_member_folders(FileSource& source, uint32_t start);

// The folders a folder text names, one host name each: split at
// backslashes and slashes, with empty and "." parts passed over; with
// `utf8`, the bytes from 0x80 up become the UTF-8 of their code page 437
// characters, as member names do. False when the text names no folder
// below the destination: an absolute path (a leading separator), a drive
// or stream (a colon), a ".." part, a control byte, '*' or '?', or more
// than max_folder_text bytes.
bool folder_parts(std::string_view text, bool utf8, std::vector<std::string>* parts);

}  // namespace sfx

#endif  // SFX_SFXBUILD_MEMBER_FOLDERS_H_
