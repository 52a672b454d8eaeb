// The builder's archive layout: DOS date and time words, the raw archive
// (headers, data, end marker, extended records) built in memory, and the
// self-extracting program made of a patched stub and it.
// Everything here works on memory; the commands do the file I/O.
#ifndef SFX_SFXBUILD_ARCHIVE_WRITER_H_
#define SFX_SFXBUILD_ARCHIVE_WRITER_H_

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/crc16.h"
#include "format/ext_record.h"
#include "format/member_header.h"
#include "sfxbuild/dos_names.h"

namespace sfx {

// How a file's time becomes its member's date and time: in local time, or
// for a reproducible archive (SOURCE_DATE_EPOCH) in UTC, with any time
// after the epoch taken as the epoch itself, so that neither the time zone
// nor a fresh copy of the files changes the archive.
struct StampRule {
  std::optional<std::time_t> source_date_epoch;  // none: local time
};

// The DOS date and time words of a moment by `rule`. Moments before
// 1980-01-01 00:00:00 or after 2107-12-31 23:59:58 are clamped to those
// ends; seconds are rounded down to even.
struct DosStamp {
  uint16_t date = 0;
  uint16_t time = 0;
  int clamped = 0;  // -1: the moment was before 1980, 1: after 2107, 0: neither
};
DosStamp dos_stamp_from_time(std::time_t t, const StampRule& rule);

// The broken-down time that `rule` reads `t` in (the epoch clamp aside);
// false when it has none.
bool stamp_calendar(std::time_t t, const StampRule& rule, std::tm* tm);

// The largest member the stub accepts (its osize limit) and the csize limit.
inline constexpr uint32_t max_member_size = max_osize;
inline constexpr uint32_t max_stored_size = max_csize;
// The last member that can carry records: the one below the reader's "no
// record" index.
inline constexpr size_t max_members = no_record_index - 1;

struct ArchiveMember {
  std::string name;                    // valid 8.3 name, upper case
  uint16_t date = 0;                   // DOS date word
  uint16_t time = 0;                   // DOS time word
  uint8_t method = 2;                  // storage method of `data`
  std::vector<uint8_t> data;           // the stored (encoded) bytes
  uint16_t crc = 0;                    // CRC-16 of the original bytes
  uint32_t osize = 0;                  // size of the original bytes
  std::optional<std::string> comment;  // shown before the member is extracted
  std::string directory;               // directory text of its type 2 record, e.g. "DOCS\"
};

struct ArchiveContents {
  std::optional<std::string> comment;  // the archive comment (index 0)
  std::vector<ArchiveMember> members;
};

// Lays out the raw archive: each 29-byte header and its data, the end marker
// 1A 00, the comment records in rising order of index, one directory record
// per member, and the end record FE 00. Refuses invalid or duplicate names,
// sizes beyond the reader's limits and archives beyond 4 GiB; the message
// names the member.
bool build_archive(const ArchiveContents& contents, std::vector<uint8_t>* out, std::string* error);

// The self-extracting program: `stub` with its configuration block patched
// (archive_offset = the stub's size, fallback_name NUL-padded) and the raw
// archive appended. The block is found by its signature, which must occur
// exactly once; `fallback_name` must already be a valid 8.3 name.
bool wrap_archive(std::span<const uint8_t> stub, std::span<const uint8_t> archive,
                  std::string_view fallback_name, std::vector<uint8_t>* out, std::string* error);

// Where the stub's configuration block starts, or nullopt when its
// signature occurs not exactly once (`count` tells how often it did).
std::optional<size_t> find_stub_config(std::span<const uint8_t> stub, size_t* count);

}  // namespace sfx

#endif  // SFX_SFXBUILD_ARCHIVE_WRITER_H_
