// Outputs that appear whole or not at all, for the POSIX host and for
// sfxbuild: a file is written under a temporary name beside its path (or
// unnamed, where the host allows it), synced, and renamed over the path at
// commit; discard, a failed commit or a handled signal removes it (see
// signals.h). No allocation and no C++ library: the stub links this.
#ifndef SFX_PLATFORM_POSIX_TEMP_FILES_H_
#define SFX_PLATFORM_POSIX_TEMP_FILES_H_

#include <sys/types.h>

#include "platform/posix/signals.h"

namespace sfx {

// Starts the output for `path` as DIR/.BASE followed by `mark` and six
// random letters or digits, a new file made with O_EXCL and the permissions
// `mode` less the umask; while a name is taken another is drawn, 100 at
// most. A symbolic link at `path` is replaced at commit, never followed.
// Returns its slot, or nullptr with errno set: EMFILE when every slot is
// taken, ENAMETOOLONG when the temporary name does not fit, EEXIST when no
// name was free.
TempFile* temp_create(const char* path, const char* mark, mode_t mode);

// The same, but unnamed in path's directory (O_TMPFILE) where the host
// allows it, so that not even SIGKILL leaves the file behind; otherwise as
// temp_create.
TempFile* temp_create_unnamed(const char* path, const char* mark, mode_t mode);

// Puts the file in its place: fsync, then with the handled signals held, an
// unnamed file is linked beside the path as DIR/.BASE, the mark, the process
// id, '-' and a number (linkat cannot replace a file), closed and renamed
// over the path. Returns 0, or the errno of the step that failed, after
// which the file is gone. The slot is free either way.
int temp_commit(TempFile& file);

// Removes the file and closes it; the slot is free.
void temp_discard(TempFile& file);

}  // namespace sfx

#endif  // SFX_PLATFORM_POSIX_TEMP_FILES_H_
