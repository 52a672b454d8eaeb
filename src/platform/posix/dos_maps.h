// The POSIX host's maps from DOS terms to its own: errno values to the DOS
// error codes the frame understands, DOS-style names to host paths, and a
// DOS date and time to the host's time.
#ifndef SFX_PLATFORM_POSIX_DOS_MAPS_H_
#define SFX_PLATFORM_POSIX_DOS_MAPS_H_

#include <stdint.h>
#include <time.h>

namespace sfx {

// Maps an errno value onto the DOS error code the frame understands.
uint16_t dos_error_from_errno(int err);
// The host path for a DOS-style name: backslashes become slashes.
// Returns false when the result would not fit out_size bytes.
bool host_path(const char* dos_name, char* out, unsigned out_size);
// The same for an output name: with utf8_names, the bytes from name_at on
// that are 0x80 or above become the UTF-8 of their code page 437 characters.
bool output_host_path(const char* dos_name, unsigned name_at, bool utf8_names, char* out,
                      unsigned out_size);
// The local time that a DOS date and time word stand for; -1 when the words
// hold no valid date and time or the host cannot show it.
time_t host_time_of_dos(uint16_t date, uint16_t time);

}  // namespace sfx

#endif  // SFX_PLATFORM_POSIX_DOS_MAPS_H_
