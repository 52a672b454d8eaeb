// `sfxbuild list`: the members and comments of an archive, read with the
// stub's own header and record readers so that the listing shows what the
// stub will see.
#ifndef SFX_SFXBUILD_ARCHIVE_LIST_H_
#define SFX_SFXBUILD_ARCHIVE_LIST_H_

#include <cstdint>
#include <string>

#include "sfxbuild/archive_locate.h"
#include "sfxbuild/file_reader.h"

namespace sfx {

// "9 lzw": the method's number and its name from the method table
// ("4 unknown" for a number the table lacks).
std::string method_label(uint8_t method);

// Prints the listing of the archive at `at` in `file` to standard output,
// the readers' warnings to standard error; returns the exit status: 0, or 1
// when a header or record was damaged or a read failed.
int list_archive(FileReader& file, const ArchiveLocation& at);

}  // namespace sfx

#endif  // SFX_SFXBUILD_ARCHIVE_LIST_H_
