// sfxbuild's commands, each in a file of its own (create.cc, wrap.cc, and
// read_commands.cc for list, test and extract). main.cc's command table
// runs them; each returns its outcome, which main reports once.
#ifndef SFX_SFXBUILD_COMMANDS_H_
#define SFX_SFXBUILD_COMMANDS_H_

#include "sfxbuild/command_line.h"
#include "sfxbuild/status.h"

namespace sfx {

Status run_create(const ParsedCommandLine& cl);
Status run_wrap(const ParsedCommandLine& cl);
Status run_list(const ParsedCommandLine& cl);
Status run_test(const ParsedCommandLine& cl);
Status run_extract(const ParsedCommandLine& cl);

}  // namespace sfx

#endif  // SFX_SFXBUILD_COMMANDS_H_
