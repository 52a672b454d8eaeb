// How the Win32 host carries text between Windows and the stub. The stub
// works in bytes; Windows in UTF-16. Two kinds of bytes meet in a path:
// - host text, the user's and the system's own (command-line words, the
//   program's path), carried as WTF-8: UTF-8 that also holds an unpaired
//   surrogate, so that every UTF-16 string goes to bytes and back unchanged;
// - archive text, a member's name, in code page 437.
// A path is host text up to the start of the member's name and archive text
// from there on. No Windows headers here: these are plain functions, tested
// on any host.
#ifndef SFX_PLATFORM_WIN32_WIN32_TEXT_H_
#define SFX_PLATFORM_WIN32_WIN32_TEXT_H_

#include <cstddef>
#include <cstdint>

namespace sfx {

// UTF-16 to WTF-8: writes at most 3 bytes per unit to out, returns the count.
size_t utf16_to_wtf8(const char16_t* in, size_t count, uint8_t* out);

// The UTF-16 form of a path of length bytes: bytes before name_at are WTF-8
// (a byte that starts no valid sequence stands for its code page 437
// character), the rest code page 437. Writes at most length units to out,
// no terminator, and returns their number.
size_t path_to_utf16(const uint8_t* path, size_t length, size_t name_at, char16_t* out);

// The arguments of a Windows command line (after the program name, split by
// the rules Windows programs use for quotes and backslashes), joined by
// single blanks. Writes at most the command line's length in units to out,
// no terminator, and returns their number.
size_t join_arguments(const char16_t* command_line, char16_t* out);

// True when Windows would open a device for this member name instead of a
// file: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM and LPT with a digit 1 to 9
// (or a superscript 1, 2 or 3), in any case, alone or before an extension, with
// trailing blanks or not.
bool is_device_name(const uint8_t* name, size_t length);

// True when Windows would drop the end of this member name: its file
// functions strip trailing dots and blanks, so "A.TXT." and "A.TXT " are
// both A.TXT.
bool name_is_trimmed(const uint8_t* name, size_t length);

// A Windows file name (count UTF-16 units) for the console as code page
// 437: each character as its byte, one that code page 437 lacks or holds
// only as a control byte's glyph (a surrogate pair is one character) as
// '?'. Writes at most capacity bytes to out and returns their number.
size_t name_to_cp437(const char16_t* name, size_t count, uint8_t* out, size_t capacity);

}  // namespace sfx

#endif  // SFX_PLATFORM_WIN32_WIN32_TEXT_H_
