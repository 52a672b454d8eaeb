// `sfxbuild list`: the members, their folders and the comments of an
// archive, read with the stub's own header and record readers so that the
// listing shows what the stub will see.
#ifndef SFX_SFXBUILD_LIST_H_
#define SFX_SFXBUILD_LIST_H_

#include <cstdint>
#include <string>

#include "archive/locate.h"
#include "sfxbuild/file_reader.h"
#include "sfxbuild/status.h"

namespace sfx {

// "9 lzw": the method's number and its name from the method table
// ("4 unknown" for a number the table lacks).
std::string method_label(uint8_t method);

// Prints the listing of the archive at `at` in `file` to standard output,
// the readers' warnings to standard error. Exits 0, or 1 when a member
// header was damaged or a read failed (its cause already shown); damage
// among the records behind the end marker is a warning only.
Status list_archive(FileReader& file, const ArchiveLocation& at);

}  // namespace sfx

#endif  // SFX_SFXBUILD_LIST_H_
