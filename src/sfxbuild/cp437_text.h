// Text between the command line and the archive: names and comments arrive
// in UTF-8 and are stored in code page 437, the archive's character set;
// stored text is shown in messages in UTF-8 again.
#ifndef SFX_SFXBUILD_CP437_TEXT_H_
#define SFX_SFXBUILD_CP437_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace sfx {

// Decodes the character at text[*pos] and moves *pos behind it. A byte that
// begins no valid UTF-8 sequence (stray continuation bytes, overlong forms,
// surrogates, code points above 0x10FFFF, a cut sequence) comes back as
// `invalid_utf8` with *pos moved by one byte.
inline constexpr uint32_t invalid_utf8 = 0xFFFFFFFF;
uint32_t next_utf8(std::string_view text, size_t* pos);

// Converts UTF-8 text into code page 437; ASCII stays as it is. A character
// that code page 437 lacks, or a byte that is no UTF-8, becomes
// `replacement` when that is not '\0'; otherwise the conversion fails and
// *error names the character and where it stands.
bool utf8_to_cp437(std::string_view text, char replacement, std::string* out, std::string* error);

// The UTF-8 form of code page 437 text, for messages.
std::string cp437_to_utf8(std::string_view text);

}  // namespace sfx

#endif  // SFX_SFXBUILD_CP437_TEXT_H_
