// `sfxbuild extract`: the stub's own run (stub/stub.h) on the POSIX host
// over an archive in any file, so that the console lines, the overwrite
// question, the safety rules, the signal handling and the exit status are
// the self-extracting program's. The host's program file is the FILE given
// and the archive's offset comes from the finder; the destination and /W
// reach the stub as its command line.
#ifndef SFX_SFXBUILD_EXTRACT_H_
#define SFX_SFXBUILD_EXTRACT_H_

#include <string>

#include "archive/locate.h"
#include "sfxbuild/file_reader.h"
#include "sfxbuild/status.h"

namespace sfx {

struct ExtractOptions {
  const std::string* directory = nullptr;  // the destination; nullptr: the current directory
  bool overwrite_all = false;              // /W: replace files without asking
  bool answer_no = false;                  // every overwrite question answered N
  bool sync = false;                       // everything on the disk before the end (SFX_SYNC=1)
};

// The destination as a word of the stub's command line: one that begins
// with a slash is written with backslashes, so the stub takes it for a
// path and not a switch; one that ends in a colon gets a backslash, so the
// files go into it and not beside it; "-h" and "--help" get "./" in front,
// so they name a directory and do not ask for the stub's help.
std::string destination_word(const std::string& directory);

// Extracts the archive at `at` in `file`. The destination directory is
// made first (with its parents) unless the stub refuses it as too long.
// Exits with the stub's status (0, 1, 2 or 7), or fails as bad input when
// the destination cannot be used at all.
Status extract_archive(FileReader& file, const ArchiveLocation& at, const ExtractOptions& options);

}  // namespace sfx

#endif  // SFX_SFXBUILD_EXTRACT_H_
