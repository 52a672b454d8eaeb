// Outputs that appear whole or not at all, for the POSIX host and for
// sfxbuild: a file is written unnamed in its path's directory where the host
// allows it (else under a temporary name there) and put at its path at
// commit; discard, a failed commit or a handled signal removes it (see
// signals.h). No allocation and no C++ library: the stub links this.
#ifndef SFX_PLATFORM_POSIX_TEMP_FILES_H_
#define SFX_PLATFORM_POSIX_TEMP_FILES_H_

#include <stddef.h>
#include <sys/types.h>

#include "platform/posix/signals.h"

namespace sfx {

// Starts the output for `path`: with `unnamed`, a file with no name in
// path's directory (O_TMPFILE) where the host allows it, so that not even
// SIGKILL leaves it behind (its `temp` is then empty); otherwise, or where
// that is refused, DIR/.BASE followed by `mark` and six random letters or
// digits, a new file made with O_EXCL (while a name is taken another is
// drawn, 100 at most). The permissions are `mode` less the umask. A symbolic
// link at `path` is replaced at commit, never followed. Returns its slot, or
// nullptr with errno set: EMFILE when every slot is taken, ENAMETOOLONG when
// the temporary name does not fit, EEXIST when no name was free.
TempFile* temp_create(const char* path, const char* mark, mode_t mode, bool unnamed);

// Puts the file in its place: fsync, then with the handled signals held, an
// unnamed file is linked beside the path under a temporary name as above
// (linkat cannot replace a file), closed and renamed over the path. Returns 0, or the errno of the
// step that failed, after which the file is gone. The slot is free either way.
int temp_commit(TempFile& file);

// Removes the file and closes it; the slot is free.
void temp_discard(TempFile& file);

// The steps that name an unnamed file, for one held open outside a slot as
// well; both async-signal-safe. link_unnamed links fd at `name` (EEXIST when
// something is there); link_beside links it under a temporary name beside
// path as temp_commit does, written into temp (size bytes; empty on
// failure). Each returns 0 or an errno value.
int link_unnamed(int fd, const char* name);
int link_beside(int fd, const char* path, const char* mark, char* temp, size_t size);
// temp_commit's steps after the fsync, for any file fd with the temporary
// name temp (empty for an unnamed one, which is named there first): closed,
// renamed over path, and on failure the temporary name removed. `err` is an
// earlier step's failure, which only closes the file and removes its name.
// Returns the first errno value, or 0. Async-signal-safe.
int put_in_place(int fd, const char* path, const char* mark, char* temp, size_t size, int err);

}  // namespace sfx

#endif  // SFX_PLATFORM_POSIX_TEMP_FILES_H_
