// The scan over damage that both readers share: byte by byte to the next
// marker, each one found put to a test of its own kind.
#ifndef SFX_ARCHIVE_RESYNC_H_
#define SFX_ARCHIVE_RESYNC_H_

#include <cstdint>

#include "archive/archive_reader.h"

namespace sfx {

// The handle's current position (a relative move by 0).
inline uint32_t position_of(FileSource& file, Handle handle) {
  return file.seek_forward(handle, 0).value;
}

// Positions are 32 bits wide and held here: a handle told this position may
// stand anywhere from it on. No header or record is read there, so a size
// that leads past 4 GiB ends the archive as the end of the file does, and a
// scan never goes back to a position it has passed.
inline constexpr uint32_t last_position = 0xFFFFFFFFu;

enum class Candidate : uint8_t {
  accept,  // the one found: the scan ends here
  reject,  // not one: the scan goes on behind its marker
  stop,    // nothing more to find (a read error is already reported)
};

// Tests the candidate whose marker was just read; the handle stands right
// behind the marker, at reader.header_pos.
using CandidateTest = Candidate (*)(ArchiveReader& reader, Handle handle);

// Reports the damage, then reads from reader.header_pos on until `marker`;
// each one found sets header_pos behind it and goes to `test`. True when a
// candidate is accepted, after reporting the bytes skipped since the damaged
// start; false at the end of the file, at a marker at last_position, on a
// read error (reported) or when the test stops. `quiet` keeps both damage
// reports back, not read errors.
bool resync(ArchiveReader& reader, Handle handle, uint8_t marker, CandidateTest test, bool quiet);

}  // namespace sfx

#endif  // SFX_ARCHIVE_RESYNC_H_
