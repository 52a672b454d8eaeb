// The reader of the extended records behind the end marker (their layout is
// format/ext_record.h). Comments are shown at their slot; every other type
// is passed over by its length.
#ifndef SFX_ARCHIVE_EXT_RECORDS_H_
#define SFX_ARCHIVE_EXT_RECORDS_H_

#include <cstddef>
#include <cstdint>

#include "format/ext_record.h"

namespace sfx {

struct ArchiveReader;

// Reads from reader.record_stream up to the next comment record; true when
// a comment is pending with the stream at its text.
bool read_ext_record(ArchiveReader& reader);
// Hands the pending comment's text to the report in pieces of at most
// in_buf_size - 1 bytes, then ends it. False after a read error (reported).
bool show_comment_text(ArchiveReader& reader);
// Advances reader.comment_counter; when the pending comment is due, shows
// its text and reads the next record.
void show_comment(ArchiveReader& reader);

}  // namespace sfx

#endif  // SFX_ARCHIVE_EXT_RECORDS_H_
