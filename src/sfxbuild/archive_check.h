// `sfxbuild test`: every member of an archive decoded with the stub's own
// decoders through the method table and the reference driver, its CRC-16
// and size checked, and nothing written. The input is read in chunks of
// the stub's buffer size, so the memory needed does not grow with the
// archive.
#ifndef SFX_SFXBUILD_ARCHIVE_CHECK_H_
#define SFX_SFXBUILD_ARCHIVE_CHECK_H_

#include "format/methods.h"
#include "sfxbuild/archive_locate.h"
#include "sfxbuild/file_reader.h"

namespace sfx {

// Input chunk and output space of each decoder call, as the stub offers them.
inline constexpr uint16_t check_chunk_size = decoder_input_max;
inline constexpr uint16_t check_out_space = decoder_output_max;

// Prints one line per member (its name and "OK" or what is wrong) and a
// summary line to standard output, the readers' warnings to standard error.
// Returns 0 when every member is sound, 1 when any is damaged, unreadable or
// of a method the stub lacks, or a damaged header was met.
int check_archive(FileReader& file, const ArchiveLocation& at);

}  // namespace sfx

#endif  // SFX_SFXBUILD_ARCHIVE_CHECK_H_
