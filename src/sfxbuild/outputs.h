// What `create` and `wrap` write: the checks that refuse an OUTPUT that is
// one of the inputs or a file of another kind, and the self-extracting
// program made of a stub (--stub, or the built-in one for --target) and a
// raw archive.
#ifndef SFX_SFXBUILD_OUTPUTS_H_
#define SFX_SFXBUILD_OUTPUTS_H_

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sfxbuild/command_line.h"
#include "sfxbuild/host_files.h"
#include "sfxbuild/status.h"

namespace sfx {

// The status of an existing OUTPUT, to tell it from the inputs.
std::optional<struct stat> existing_file(const std::string& path);

// Refuses an OUTPUT that is one of the inputs, so that writing it can never
// destroy what it is made of.
Status check_output(const std::string& output, const std::optional<struct stat>& output_st,
                    const std::vector<InputFile>& inputs);

// Refuses to replace an existing OUTPUT that is neither a self-extracting
// program nor an archive (one in which the finder finds an archive), unless
// `force`: a file named by mistake is never lost. An empty file and a
// directory (which the write refuses) pass.
Status check_replaceable(const std::string& output, const std::optional<struct stat>& output_st,
                         bool force);

// Inputs named by options (a stub, a comment file) that exist, for
// check_output; nothing when `path` is nullptr.
void add_named_input(const std::string* path, std::vector<InputFile>* inputs);

// Puts the stub (--stub, or the built-in one for --target) in front of
// `archive`, with its configuration block patched, and writes the program
// to `output`.
Status write_program(const ParsedCommandLine& cl, const std::string& output,
                     const std::vector<uint8_t>& archive);

}  // namespace sfx

#endif  // SFX_SFXBUILD_OUTPUTS_H_
