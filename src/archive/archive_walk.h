// The tools' two walks over an archive, made with the stub's own readers as
// the stub makes them: the comments, gathered as the stub's first walk
// finds them (the member headers quietly to the end marker, then the
// extended records behind it), and the members one by one, as its member
// loop reads their headers. sfxbuild list and test print what they find.
#ifndef SFX_ARCHIVE_ARCHIVE_WALK_H_
#define SFX_ARCHIVE_ARCHIVE_WALK_H_

#include <cstdint>
#include <map>
#include <string>

#include "archive/archive_reader.h"
#include "archive/member_header.h"
#include "platform/platform.h"

namespace sfx {

// The comments of the archive at `start` by slot (0 the archive's, n member
// n's); the first comment of a slot counts, and after a read error inside
// one, the text read so far. Damage among the records and read errors go
// to `report`; the comments' text is gathered here, not shown.
std::map<uint16_t, std::string> read_comments(FileSource& source, ArchiveReport& report,
                                              uint32_t start);

// The members of the archive at `start`, with the damage between them told
// to `report` as it is met.
class MemberWalk {
 public:
  MemberWalk(FileSource& source, ArchiveReport& report, uint32_t start)
      : source_(source), reader_(source, report), next_(start) {}

  // Reads the next member's header; false at the end marker, the end of the
  // file or a read error (reported).
  bool next();
  const MemberHeader& header() const { return reader_.current_header; }
  // Where the member's data starts, right behind its header.
  uint32_t data_at() const { return data_at_; }

 private:
  FileSource& source_;
  ArchiveReader reader_;
  uint32_t next_;
  uint32_t data_at_ = 0;
};

}  // namespace sfx

#endif  // SFX_ARCHIVE_ARCHIVE_WALK_H_
