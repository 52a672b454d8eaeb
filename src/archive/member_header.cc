// Reading member headers: the header at a position and, on damage, a scan
// forward for the next 0x1A that starts a valid header. Each candidate
// is read and tested in full; a rejected one lets the scan go on right
// behind its 0x1A, since candidates may overlap.
#include "archive/member_header.h"

#include <cstring>

#include "archive/archive_reader.h"
#include "archive/resync.h"

namespace sfx {
namespace {

// The 28 bytes behind a 0x1A found by the scan, read into a cleared header
// and tested as a whole.
Candidate test_header(ArchiveReader& reader, Handle handle) {
  clear_header(reader);
  reader.current_header.set_marker(header_marker);
  const DosResult r =
      reader.source.read(handle, reader.current_header.raw + 1, MemberHeader::size - 1);
  if (!r.ok()) {
    reader.report.read_error(r.error);
    return Candidate::stop;
  }
  return header_is_valid(reader.current_header) ? Candidate::accept : Candidate::reject;
}

}  // namespace

void clear_header(ArchiveReader& reader) {
  std::memset(reader.current_header.raw, 0xFF, MemberHeader::size);
  reader.current_header.raw[0] = 0x00;
}

uint32_t member_end_position(const ArchiveReader& reader) {
  return add_saturated(reader.header_pos,
                       uint64_t{reader.current_header.csize()} + MemberHeader::size - 1);
}

bool read_member_header(ArchiveReader& reader, Handle handle) {
  const uint32_t at = position_of(reader.source, handle);
  reader.header_pos = add_saturated(at, 1);
  clear_header(reader);
  // At the last position the header stays cleared, as at the end of the file.
  if (at != last_position) {
    const DosResult r = reader.source.read(handle, reader.current_header.raw, MemberHeader::size);
    if (!r.ok()) {
      reader.report.read_error(r.error);
      return false;
    }
  }
  if (!header_is_valid(reader.current_header) &&
      !resync(reader, handle, header_marker, test_header, reader.scan_quiet != 0)) {
    return false;  // the end of the file or a read error: the member list ends
  }
  // Valid: the end marker ends the list, any other method is a member.
  return !reader.current_header.is_end_marker();
}

}  // namespace sfx
