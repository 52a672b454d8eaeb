// `sfxbuild extract`: the stub's own run (stub/stub.h) over an archive in
// any file, so that the console lines, the overwrite question, the safety
// rules, the signal handling and the exit status are the self-extracting
// program's. The run works in the destination directory, so that the
// stub's path holds only a member's name, and with --paths in each
// member's folder below it; its host is ExtractHost (extract_host.h).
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
  bool quiet = false;                      // only trouble and questions on the console
  bool paths = false;                      // each member into the folder its record names
  bool sync = false;                       // one sync at the end (the program's SFX_SYNC=1)
};

// Extracts the archive at `at` in `file`. The destination directory is
// made first, with its parents. Exits with the stub's status (0, 1, 2 or
// 7), or fails as bad input when the destination cannot be used at all.
Status extract_archive(FileReader& file, const ArchiveLocation& at, const ExtractOptions& options);

}  // namespace sfx

#endif  // SFX_SFXBUILD_EXTRACT_H_
