// The extended records behind the end marker. One record is pending at a
// time; show_comment compares its index with the slot counter, hands the
// comment to the report through in_buf when it is due and only then reads
// the next one. Over damage, the first 0xFE followed by the seven bytes of
// a record's tail is taken as it stands.
#include "archive/ext_records.h"

#include "archive/archive_reader.h"
#include "archive/resync.h"

namespace sfx {
namespace {

// The record header after its marker: type, index and length.
constexpr uint16_t record_tail_size = ExtRecordHeader::size - 1;

// The tail behind a 0xFE found by the scan; fewer than seven bytes end the
// records.
Candidate take_record(ArchiveReader& reader, Handle handle) {
  const DosResult r = reader.source.read(handle, reader.current_record.raw + 1, record_tail_size);
  if (!r.ok()) {
    reader.report.read_error(r.error);
    return Candidate::stop;
  }
  return r.value < record_tail_size ? Candidate::stop : Candidate::accept;
}

}  // namespace

bool read_ext_record(ArchiveReader& reader) {
  FileSource& file = reader.source;
  const Handle stream = reader.record_stream;
  ExtRecordHeader& rec = reader.current_record;
  for (;;) {
    rec.set_index(no_record_index);
    const uint32_t at = position_of(file, stream);
    if (at == last_position) return false;  // as at the end of the file
    reader.header_pos = at + 1;
    const DosResult r = file.read(stream, rec.raw, ExtRecordHeader::size);
    if (!r.ok()) {
      reader.report.read_error(r.error);
      return false;
    }
    if (r.value < ExtRecordHeader::size) return false;  // the records end here
    if (rec.marker() != record_marker &&
        !resync(reader, stream, record_marker, take_record, /*quiet=*/false)) {
      return false;
    }

    if (rec.type() == record_end) return false;
    if (rec.type() == record_comment) return true;
    file.seek_forward(stream, rec.length());  // another type: pass over its body
  }
}

bool show_comment_text(ArchiveReader& reader) {
  ExtRecordHeader& rec = reader.current_record;
  // One byte of in_buf is kept for the NUL behind each chunk.
  const uint16_t chunk_max = static_cast<uint16_t>(reader.in_buf_size - 1);
  while (rec.length() != 0) {
    const uint16_t chunk =
        rec.length() < chunk_max ? static_cast<uint16_t>(rec.length()) : chunk_max;
    const DosResult r = reader.source.read(reader.record_stream, reader.in_buf, chunk);
    if (!r.ok()) {
      reader.report.read_error(r.error);
      return false;
    }
    if (r.value == 0) break;
    reader.in_buf[r.value] = 0;
    rec.set_length(rec.length() - r.value);
    reader.report.comment_text(reader.in_buf, static_cast<uint16_t>(r.value));
  }
  reader.report.comment_end();
  return true;
}

void show_comment(ArchiveReader& reader) {
  const uint16_t slot = reader.comment_counter;
  reader.comment_counter = static_cast<uint16_t>(slot + 1);
  if (slot != reader.current_record.index()) return;
  if (show_comment_text(reader)) read_ext_record(reader);
}

}  // namespace sfx
