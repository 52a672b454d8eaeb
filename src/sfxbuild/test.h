// `sfxbuild test`: every member of an archive decoded and checked by the
// archive tools' member check (archive/member_check.h), as the stub would
// extract it, and nothing written; one line per member with its verdict,
// and a summary.
#ifndef SFX_SFXBUILD_TEST_H_
#define SFX_SFXBUILD_TEST_H_

#include "archive/locate.h"
#include "sfxbuild/file_reader.h"
#include "sfxbuild/status.h"

namespace sfx {

// Prints one line per member (its name and "OK" or what is wrong) and a
// summary line to standard output, the readers' warnings to standard error
// (the records' behind the end marker first). Exits 0 when every member is
// sound, 1 when any is damaged, unreadable or of a method the stub lacks, a
// damaged member header was met or a read failed; damage among the records
// is a warning only.
Status test_archive(FileReader& file, const ArchiveLocation& at);

}  // namespace sfx

#endif  // SFX_SFXBUILD_TEST_H_
