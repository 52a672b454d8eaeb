// The reader of the member headers (their layout is format/member_header.h):
// it reads the header at a position and, over damage, resynchronises on the
// next header that is valid.
#ifndef SFX_ARCHIVE_MEMBER_HEADER_H_
#define SFX_ARCHIVE_MEMBER_HEADER_H_

#include <cstddef>
#include <cstdint>

#include "format/member_header.h"
#include "platform/platform.h"

namespace sfx {

struct ArchiveReader;

// marker 0x00, every other byte 0xFF.
void clear_header(ArchiveReader& reader);
// Reads the header at the handle's position into reader.current_header,
// resynchronising over damage. True for a member header (method 1..11),
// false at the end marker, the end of the file or a reported read error.
bool read_member_header(ArchiveReader& reader, Handle handle);
// The position right behind the data of the member whose header was read
// last: header_pos is one past its marker, and a header is 29 bytes long.
uint32_t member_end_position(const ArchiveReader& reader);

}  // namespace sfx

#endif  // SFX_ARCHIVE_MEMBER_HEADER_H_
