// The POSIX host's maps from DOS terms: the errno map, host paths from
// DOS-style names, and DOS time stamps as local time.
#include "platform/posix/dos_maps.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "platform/platform.h"
#include "util/cp437.h"

namespace sfx {

uint16_t dos_error_from_errno(int err) {
  static const uint8_t map[][2] = {
      {ENOENT, dos_error::file_not_found},
      {ENOTDIR, dos_error::path_not_found},
      {ENAMETOOLONG, dos_error::path_not_found},
      {ELOOP, dos_error::path_not_found},
      {EMFILE, dos_error::too_many_open_files},
      {ENFILE, dos_error::too_many_open_files},
      {EACCES, dos_error::access_denied},
      {EPERM, dos_error::access_denied},
      {EROFS, dos_error::access_denied},
      {EISDIR, dos_error::access_denied},
      {ETXTBSY, dos_error::access_denied},
      {EBADF, dos_error::invalid_handle},
      {ENOSPC, dos_error::disk_full},
      {EDQUOT, dos_error::disk_full},
      {EFBIG, dos_error::disk_full},
  };
  for (const auto& m : map)
    if (m[0] == err) return m[1];
  return dos_error::general_failure;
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
  const int month = (date >> 5) & 15, day = date & 31;
  struct tm tm;
  memset(&tm, 0, sizeof tm);
  tm.tm_year = 80 + (date >> 9);
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = time >> 11;
  tm.tm_min = (time >> 5) & 63;
  tm.tm_sec = (time & 31) * 2;
  tm.tm_isdst = -1;
  if (tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 58) return -1;
  // mktime looks at the zone's file again on every call unless TZ names
  // it, and then it reads it once: the system's default zone, named.
  if (getenv("TZ") == nullptr) setenv("TZ", ":/etc/localtime", 0);
  const time_t t = mktime(&tm);
  // mktime carries a day the month lacks, day 0 and months 0 and 13 to 15
  // into another month: such words hold no date.
  return tm.tm_mday == day && tm.tm_mon == month - 1 ? t : -1;
}

}  // namespace sfx
