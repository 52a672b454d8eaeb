// sfxbuild's command line, driven by one table of options: each row holds an
// option's names, its value, the commands it belongs to and its help text,
// and both the parser and the help read the rows, so they cannot disagree.
// GNU conventions: --name=VALUE or --name VALUE, -x VALUE or -xVALUE, flags
// bundled as -rq, options and operands in any order, "--" ends the options.
// The shells' completion scripts are made from the same rows (completion.h).
#ifndef SFX_SFXBUILD_COMMAND_LINE_H_
#define SFX_SFXBUILD_COMMAND_LINE_H_

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "sfxbuild/status.h"

namespace sfx {

// What a shell completes for an option's value or a command's operands.
struct Completion {
  enum Kind : uint8_t {
    nothing,      // free text, or a flag
    files,        // a file name
    directories,  // a directory name
    words,        // one of `words()`
    commands,     // a command's name
  };
  Kind kind = nothing;
  // The words of kind `words`: a list made from the table that holds them (the methods,
  // the built-in stubs).
  std::vector<std::string> (*list)() = nullptr;
};

struct OptionRow {
  int id;                 // what the command looks the option up by
  char short_name;        // '\0': none
  const char* long_name;  // without the dashes; nullptr: none
  const char* metavar;    // the value's name in the help; nullptr: a flag
  unsigned commands;      // the CommandRow bits it belongs to
  bool repeatable;        // a value option that may be given more than once
  const char* help;
  // More help text made at run time from another table (e.g. the methods).
  std::string (*help_more)() = nullptr;
  Completion value = {};  // what completes the value
};

class ParsedCommandLine;

struct CommandRow {
  const char* name;       // "create"; nullptr for the program itself (no command)
  unsigned bit;           // its bit in OptionRow::commands
  const char* arguments;  // "OUTPUT FILE...", for the usage line
  const char* summary;    // what the command does, one paragraph
  Status (*run)(const ParsedCommandLine&);
  Completion operands = {};  // what completes an operand
};

class ParsedCommandLine {
 public:
  std::vector<std::string> operands;

  bool has(int id) const { return given_.count(id) != 0; }
  // The value of an option taken once, or nullptr when it was not given.
  const std::string* value(int id) const;
  // Every value of a repeatable option, in order.
  std::vector<std::string> values(int id) const;

  void add(int id, std::string value) { given_[id].push_back(std::move(value)); }

 private:
  std::map<int, std::vector<std::string>> given_;
};

// Parses `args` (the words behind the command) for `command`. A word that is
// no option of that command, a missing value, a value given to a flag and a
// second value for an option taken once are usage errors: false, with
// *error naming the word.
bool parse_command_line(std::span<const OptionRow> rows, const CommandRow& command,
                        std::span<char* const> args, ParsedCommandLine* out, std::string* error);

// The help of one command: its synopsis line (after `lead`, e.g. "Usage: "),
// its summary and its options in table order, leaving out those that belong
// to any command of `skip` too; wrapped to 79 columns.
std::string command_help(const char* lead, const char* program, std::span<const OptionRow> rows,
                         const CommandRow& command, unsigned skip = 0);

// Wraps `text` to 79 columns for a line of which `column` columns are
// written already; later lines are indented by `indent` blanks. A "\n" in
// the text starts a new line.
std::string wrap_text(const std::string& text, size_t indent, size_t column);

}  // namespace sfx

#endif  // SFX_SFXBUILD_COMMAND_LINE_H_
