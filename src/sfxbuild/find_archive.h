// The first step of list, test and extract: the archive in a FILE, taken
// at --offset or found by the finder (archive/locate.h), with the status
// each command gives when there is none.
#ifndef SFX_SFXBUILD_FIND_ARCHIVE_H_
#define SFX_SFXBUILD_FIND_ARCHIVE_H_

#include <cstdint>
#include <optional>
#include <string>

#include "archive/archive_file.h"
#include "archive/locate.h"
#include "sfxbuild/status.h"

namespace sfx {

// The archive in `file` (named `path` in messages) at `offset` when given,
// else where the finder finds it. A file that holds none is bad input
// (status 1); a read error while finding it gives `read_error_status`
// instead (extract: 7, as the program does).
Status find_archive(ArchiveFile& file, const std::string& path, std::optional<uint32_t> offset,
                    int read_error_status, ArchiveLocation* at);

}  // namespace sfx

#endif  // SFX_SFXBUILD_FIND_ARCHIVE_H_
