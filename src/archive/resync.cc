// The resynchronising scan of the member header and record readers.
#include "archive/resync.h"

namespace sfx {

bool resync(ArchiveReader& reader, Handle handle, uint8_t marker, CandidateTest test, bool quiet) {
  FileSource& file = reader.source;
  if (!quiet) reader.report.bad_header();
  const uint32_t start = reader.header_pos;
  if (start == last_position) return false;  // nothing can follow
  file.seek_set(handle, start);
  for (;;) {
    // Bytes the host holds are passed over without a read each.
    file.skip_held(handle, marker);
    uint8_t byte = 0;
    const DosResult r = file.read(handle, &byte, 1);
    if (!r.ok()) {
      reader.report.read_error(r.error);
      return false;
    }
    if (r.value == 0) return false;  // the end of the file
    if (byte != marker) continue;

    reader.header_pos = position_of(file, handle);
    if (reader.header_pos == last_position) return false;  // at 4 GiB or past it
    const Candidate verdict = test(reader, handle);
    if (verdict == Candidate::stop) return false;
    if (verdict == Candidate::accept) break;
    // Candidates may overlap: go on with the byte after this marker.
    file.seek_set(handle, reader.header_pos);
  }
  if (!quiet) reader.report.skipped(reader.header_pos - start);
  return true;
}

}  // namespace sfx
