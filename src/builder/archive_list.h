// `sfxbuild list`: the members and comments of a raw archive or of a
// self-extracting program, read with the stub's own header and record
// readers so that the listing shows what the stub will see.
#ifndef SFX_BUILDER_ARCHIVE_LIST_H_
#define SFX_BUILDER_ARCHIVE_LIST_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace sfx {

// The archive's start in a file: the patched offset when the file is a
// self-extracting program, 0 when it holds no stub signature; nullopt
// (with *error set) for a stub whose block was never patched.
std::optional<uint32_t> archive_start(std::span<const uint8_t> file, std::string* error);

const char* method_name(uint8_t method);

// Prints the listing of the file at `path`, whose bytes are `file`, to
// standard output; returns the exit status (0, or 1 with a message on
// standard error).
int list_archive(const char* path, std::span<const uint8_t> file);

}  // namespace sfx

#endif  // SFX_BUILDER_ARCHIVE_LIST_H_
