// The shells' completion scripts for sfxbuild, made from the option and
// command tables that its parser and help read, so that Tab offers exactly
// what the parser takes: the commands, each command's options, the values
// of those that have a table of them, and file names where a file is due.
// `sfxbuild completion bash|zsh` prints them; the build keeps a copy of each.
#ifndef SFX_SFXBUILD_COMPLETION_H_
#define SFX_SFXBUILD_COMPLETION_H_

#include <span>
#include <string>

#include "sfxbuild/command_line.h"

namespace sfx {

// The program's own options come from `program_row` (those before any
// command), each command's from `commands`.
struct CompletionTables {
  const char* program;
  std::span<const OptionRow> options;
  const CommandRow& program_row;
  std::span<const CommandRow> commands;
};

// A script for bash, to be sourced: it defines _sfxbuild and registers it.
std::string bash_completion(const CompletionTables& tables);

// A zsh completion function file (#compdef), for a directory on $fpath.
std::string zsh_completion(const CompletionTables& tables);

}  // namespace sfx

#endif  // SFX_SFXBUILD_COMPLETION_H_
