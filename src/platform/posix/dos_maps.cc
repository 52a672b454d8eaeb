// The POSIX host's maps from DOS terms: the errno map, host paths from
// DOS-style names, and DOS time stamps as local time.
#include "platform/posix/dos_maps.h"

#include <errno.h>
#include <string.h>

#include "platform/platform.h"
#include "util/cp437.h"

namespace sfx {

uint16_t dos_error_from_errno(int err) {
  switch (err) {
    case ENOENT: return dos_error::file_not_found;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return dos_error::path_not_found;
    case EMFILE:
    case ENFILE: return dos_error::too_many_open_files;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return dos_error::access_denied;
    case EBADF: return dos_error::invalid_handle;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return dos_error::disk_full;
    default: return dos_error::general_failure;
  }
}

bool output_host_path(const char* dos_name, unsigned name_at, bool utf8_names, char* out,
                      unsigned out_size) {
  unsigned o = 0;
  for (unsigned i = 0; dos_name[i] != '\0'; ++i) {
    const uint8_t c = static_cast<uint8_t>(dos_name[i]);
    uint8_t bytes[3] = {c == '\\' ? static_cast<uint8_t>('/') : c};
    const unsigned n = utf8_names && i >= name_at && c >= 0x80 ? cp437_to_utf8(c, bytes) : 1;
    if (o + n >= out_size) return false;
    memcpy(out + o, bytes, n);
    o += n;
  }
  if (out_size == 0) return false;
  out[o] = '\0';
  return true;
}

bool host_path(const char* dos_name, char* out, unsigned out_size) {
  return output_host_path(dos_name, 0, false, out, out_size);
}

time_t host_time_of_dos(uint16_t date, uint16_t time) {
  static const uint8_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  unsigned year = 1980 + (date >> 9), month = (date >> 5) & 15, day = date & 31;
  unsigned hour = time >> 11, minute = (time >> 5) & 63, sec2 = time & 31;
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || sec2 > 29) return -1;
  bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  if (day > days[month - 1] + (month == 2 && leap ? 1u : 0u)) return -1;
  struct tm tm;
  memset(&tm, 0, sizeof tm);
  tm.tm_year = static_cast<int>(year) - 1900;
  tm.tm_mon = static_cast<int>(month) - 1;
  tm.tm_mday = static_cast<int>(day);
  tm.tm_hour = static_cast<int>(hour);
  tm.tm_min = static_cast<int>(minute);
  tm.tm_sec = static_cast<int>(sec2 * 2);
  tm.tm_isdst = -1;
  return mktime(&tm);
}

}  // namespace sfx
