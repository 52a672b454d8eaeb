// sfxbuild, the builder's command line: `create` packs files into a raw
// archive and wraps it into a self-extracting program, `wrap` puts a stub in
// front of an existing raw archive, `list` shows what an archive holds,
// `test` decodes and checks every member, `extract` runs the stub's own
// extraction. The commands and their options are the two tables below; the
// parser and the help both read them. Each command lives in a file of its
// own (commands.h) and returns a Status, which main reports once.
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "codecs/encoder_table.h"
#include "sfxbuild/command_line.h"
#include "sfxbuild/commands.h"
#include "sfxbuild/completion.h"
#include "sfxbuild/embedded_stubs.h"
#include "sfxbuild/host_files.h"
#include "sfxbuild/options.h"
#include "sfxbuild/status.h"

namespace sfx {
namespace {

// Used in the help, the version line and the completion scripts alike.
constexpr char program_name[] = "sfxbuild";

// One bit per command, so that an option row can name several commands with '|'. A new command
// needs a free power of two here, a row in command_rows and a place in `everywhere`.
enum CommandBit : unsigned {
  no_command = 1,  // options before any command: sfxbuild --help
  cmd_create = 2,
  cmd_wrap = 4,
  cmd_list = 8,
  cmd_help = 16,
  cmd_test = 32,
  cmd_extract = 64,
  cmd_completion = 128,
};
// The mask of --help and --version. It is written out by hand: a command left out of it would lose
// both options.
constexpr unsigned everywhere = no_command | cmd_create | cmd_wrap | cmd_list | cmd_help |
                                cmd_test | cmd_extract | cmd_completion;
// The commands that look for an archive in an existing file, and so share --offset.
constexpr unsigned reading = cmd_list | cmd_test | cmd_extract;

// What a shell completes for a value or an operand; the words come from
// the tables that hold them.
std::vector<std::string> shell_words() { return {"bash", "zsh"}; }
constexpr Completion file_names = {Completion::files};
constexpr Completion directory_names = {Completion::directories};
constexpr Completion command_names = {Completion::commands};
// The words come from a function and not from a list kept here, so completion follows the table
// behind it.
constexpr Completion method_values = {Completion::words, method_words};
constexpr Completion lzw_bits_values = {Completion::words, lzw_bits_words};
constexpr Completion target_values = {Completion::words, target_words};
// shell_words must agree with the names run_completion compares its operand with; a shell added to
// one needs adding to the other.
constexpr Completion shell_values = {Completion::words, shell_words};

// Each row gives the option's id, its letter ('\0' for none), its long name, the name of its value
// (nullptr when it takes none), the commands that accept it, whether it may be repeated, and its
// help. Where they are present, a function that supplies the end of the help and the completion of
// the value follow. An id may have two rows when its help differs by command, as -q does. A letter
// may be shared only between rows whose commands do not overlap: -o is OUTPUT for wrap but
// overwrite for extract.
constexpr OptionRow option_rows[] = {
    {opt_recursive, 'r', "recursive", nullptr, cmd_create, false,
     "a FILE that is a directory stands for the regular files below it (dot files too; symbolic "
     "links to files followed, to directories not entered), in byte order of their paths"},
    {opt_quiet, 'q', "quiet", nullptr, cmd_create, false,
     "no progress display and no lines for renamed files; warnings and errors still show"},
    {opt_quiet, 'q', "quiet", nullptr, cmd_extract, false,
     "only what tells of trouble (a damaged or skipped member, with its line; errors and "
     "warnings) and the questions: no comments and no line for a member extracted"},
    {opt_raw, '\0', "raw", nullptr, cmd_create, false,
     "write the bare archive, without the stub in front"},
    {opt_method, '\0', "method", "METHOD", cmd_create, false,
     "auto (the default: method 11, or another method where it packs smaller, tried on the whole "
     "of a file up to 64 KiB and on a 64 KiB sample of a larger one first; stored when nothing is "
     "smaller), or one method for every file: ",
     method_help_list, method_values},
    {opt_lzw_bits, '\0', "lzw-bits", "N", cmd_create, false,
     "largest code width of method 8, 9 to 13 (default 12)", nullptr, lzw_bits_values},
    {opt_comment, '\0', "comment", "TEXT", cmd_create, false,
     "the archive comment, shown before extraction (UTF-8, stored in code page 437)"},
    {opt_comment_file, '\0', "comment-file", "FILE", cmd_create, false,
     "the archive comment, read from FILE", nullptr, file_names},
    {opt_member_comment, '\0', "member-comment", "NAME=TEXT", cmd_create, true,
     "a comment shown before member NAME is extracted; NAME is its 8.3 name (any case) or the "
     "FILE as given; repeatable"},
    {opt_lossy, '\0', "lossy", nullptr, cmd_create, false,
     "store a comment character that code page 437 lacks as '?' instead of refusing it"},
    {opt_strict_names, '\0', "strict-names", nullptr, cmd_create, false,
     "refuse a file whose name is no 8.3 name, and two files of one name, instead of renaming"},
    {opt_force, '\0', "force", nullptr, cmd_create | cmd_wrap, false,
     "replace OUTPUT even when it is neither a self-extracting program nor an archive (without "
     "it such a file is refused)"},
    {opt_stub, '\0', "stub", "PATH", cmd_create | cmd_wrap, false,
     "the stub program to put in front (default: the one built into sfxbuild for --target)",
     nullptr, file_names},
    {opt_target, '\0', "target", "SYSTEM", cmd_create | cmd_wrap, false,
     "the system the program runs on, whose built-in stub goes in front: ", target_help,
     target_values},
    {opt_fallback, '\0', "fallback", "NAME", cmd_create | cmd_wrap, false,
     "the 8.3 name the program opens itself by where it cannot learn its own path (default: "
     "OUTPUT's base name if it is 8.3, else ",
     fallback_help},
    {opt_output, 'o', "output", "OUTPUT", cmd_wrap, false, "the program to write", nullptr,
     file_names},
    {opt_directory, 'd', "directory", "DIR", cmd_extract, false,
     "extract into DIR, made with its parents if missing (default: the current directory); "
     "any length, blanks allowed",
     nullptr, directory_names},
    {opt_paths, '\0', "paths", nullptr, cmd_extract, false,
     "put each member into the folder its record names, below DIR, made if missing (without "
     "it every member goes into DIR, as the program does); a folder that is absolute, holds "
     "'..' or passes through a symbolic link is refused"},
    {opt_overwrite, 'o', "overwrite", nullptr, cmd_extract, false,
     "replace existing files without asking (the program's /W)"},
    {opt_no_overwrite, 'n', "no-overwrite", nullptr, cmd_extract, false,
     "answer N to every question whether to replace an existing file"},
    {opt_sync, '\0', "sync", nullptr, cmd_extract, false,
     "every file on the disk before sfxbuild ends (one sync at the end; as SFX_SYNC=1 for the "
     "program)"},
    {opt_offset, '\0', "offset", "N", reading, false,
     "the archive starts at byte N of FILE (decimal, or hexadecimal after 0x) instead of where "
     "the search finds it"},
    {opt_help, 'h', "help", nullptr, everywhere, false, "show this help and exit"},
    {opt_version, '\0', "version", nullptr, everywhere, false,
     "show the version and the size of each built-in stub, and exit"},
};

// Declared ahead because the functions and the table need each other: command_rows points to
// run_help and run_completion, which read that table in turn.
Status run_help(const ParsedCommandLine& cl);
Status run_completion(const ParsedCommandLine& cl);

// Stands in for a command when the first word is an option. It has no name and no function to run,
// so it stays out of command_rows, where find_command compares every name, and dispatch must
// return before it would call `run` on it.
constexpr CommandRow program_row = {
    nullptr, no_command, "COMMAND ARGUMENT... [OPTION]...",
    "Packs files into self-extracting programs, which unpack themselves when run, and lists, "
    "tests and extracts what such a program, a raw archive or a self-extracting program of "
    "another stub holds.",
    nullptr};

// Each row gives the name, the command's bit, the operands for the usage line, the description,
// the function dispatch calls, and what the shell completes for an operand. The whole help prints
// the commands in this order.
constexpr CommandRow command_rows[] = {
    {"create", cmd_create, "OUTPUT FILE... [OPTION]...",
     "Packs the FILEs into an archive and writes it as the self-extracting program OUTPUT. Each "
     "member carries its file's contents and modification time under an 8.3 name made from the "
     "file's base name: upper case; characters a DOS name cannot hold, and those outside code "
     "page 437, become '_'; the extension is cut to 3 characters; a base longer than 8 "
     "characters, or one that an earlier file already took, is cut to leave room for ~1 to ~9 "
     "(six characters), ~10 to ~99 (five), and so on. Each renamed file gets a line on standard "
     "error (changelog.Debian.gz -> CHANGE~1.GZ). Each member's folder is recorded beside it "
     "(extract --paths puts it there): the directory of a FILE given as a relative path below "
     "the current directory, or for a file found with -r below another directory, that "
     "directory's name and the path below it; an absolute path never is. Folder names are kept "
     "as they are, in code page 437. An existing OUTPUT is replaced only when it is a "
     "self-extracting program or an archive, or with --force.",
     run_create, file_names},
    {"wrap", cmd_wrap, "ARCHIVE -o OUTPUT [OPTION]...",
     "Writes the stub followed by the raw ARCHIVE as the self-extracting program OUTPUT.", run_wrap,
     file_names},
    {"list", cmd_list, "FILE [OPTION]...",
     "Lists the members (name, method, sizes, date, time, CRC, and the folder recorded for "
     "each, if any) and the comments of the archive in FILE: a raw archive, a self-extracting "
     "program, or one of another stub. The first line tells the offset where the archive was "
     "found. Damage is reported on standard error; damage among the members makes the status 1, "
     "damage among the records behind them is a warning.",
     run_list, file_names},
    {"test", cmd_test, "FILE... [OPTION]...",
     "Decodes every member of the archive in each FILE with the program's own decoders and "
     "checks its CRC and size; writes nothing. One line per member: its name and OK or what is "
     "wrong (CRC mismatch; size mismatch; method N not supported; packed with too many bits "
     "(N); no set-up byte; data runs past the end of the file; read error). Status 0 when every "
     "member is sound, else 1.",
     run_test, file_names},
    {"extract", cmd_extract, "FILE [OPTION]...",
     "Extracts the archive in FILE as the self-extracting program would, with its console "
     "lines, its question before replacing a file (answered from standard input unless -o or "
     "-n is given) and its exit status: 0 done, 1 a member damaged or not extracted, 2 memory, "
     "7 a read or write error. Into a pipe or file the console is one line per member, without "
     "the bar, in the locale's character set. Neither FILE nor the running sfxbuild is ever "
     "replaced.",
     run_extract, file_names},
    {"help", cmd_help, "[COMMAND]", "Shows the help of COMMAND, or of every command.", run_help,
     command_names},
    {"completion", cmd_completion, "bash|zsh",
     "Prints the script with which the shell completes sfxbuild's commands, their options and "
     "the values of these on Tab. make install and the Debian package put both in place; "
     "elsewhere, add 'source <(sfxbuild completion bash)' to ~/.bashrc.",
     run_completion, shell_values},
};

// One unbroken paragraph, because wrap_text sets the line breaks; it appears only in the whole
// help, not in that of a single command.
const char format_limits[] =
    "Member names are DOS 8.3 names in code page 437 (create makes one for each file). The "
    "program extracts every member into one directory; the folder recorded beside each member "
    "is used only by extract --paths. A member holds at most 30,081,023 bytes. No permission "
    "bits or owners: extracted files get the usual ones of the user who runs the program. "
    "Dates from 1980 to 2107 in local time, to two seconds; with SOURCE_DATE_EPOCH set (seconds "
    "since 1970), in UTC and none later than it, so that the same files give the same bytes "
    "anywhere.";

// Ends the help of a single command too, so it must hold for every command; that is why it names
// extract as the exception among the statuses.
const char usage_footer[] =
    "An option's value follows as the next word or after '='; '--' ends the options. Exit "
    "status: 0 success, 1 bad input or a damaged archive (the reason is printed on standard "
    "error), 2 wrong usage; extract gives the program's own statuses.";

// The end of the whole help: the three jobs, each with commands that run.
const char examples[] =
    "Examples:\n"
    "  Make a program of the files below docs/, for Linux, Windows or DOS:\n"
    "    sfxbuild create -r setup.sfx docs/\n"
    "    sfxbuild create -r --target windows setup.exe docs/\n"
    "    sfxbuild create -r --target dos SETUP.EXE docs/\n"
    "  See what it holds:\n"
    "    sfxbuild list setup.sfx\n"
    "  Extract it without running it, the folders too:\n"
    "    sfxbuild extract setup.sfx --paths -d unpacked\n";

// The match is exact and case-sensitive. The result points into the static table, so it stays
// valid for the whole run and needs no release; nullptr means that no such command exists.
const CommandRow* find_command(const std::string& name) {
  for (const CommandRow& c : command_rows) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

// A null `command` asks for the whole help: the program's own block, every command, the archive's
// limits, the footer and the examples. Otherwise only that command's block and the footer are
// printed.
void print_help(const CommandRow* command) {
  std::string text;
  if (command != nullptr) {
    text = command_help("Usage: ", program_name, option_rows, *command);
  } else {
    text = command_help("Usage: ", program_name, option_rows, program_row);
    for (const CommandRow& c : command_rows) {
      // The blank line goes before each block and not after it, so the parts that follow can add
      // their own in the same way.
      text += '\n';
      text += command_help("", program_name, option_rows, c, no_command);
    }
    text += '\n';
    // The two blanks that end this text indent the first line; the 2s given to wrap_text below
    // match them and must change along with them.
    text += "What an archive holds:\n  ";
    text += wrap_text(format_limits, 2, 2);
  }
  text += '\n';
  text += wrap_text(usage_footer, 0, 0);
  if (command == nullptr) {
    text += '\n';
    text += examples;
  }
  // fputs and not printf, since the text is data: a '%' in a help text must come out unchanged. It
  // adds no line break, so the text has to end with its own.
  std::fputs(text.c_str(), stdout);
}

// Prints the program's line first, then one line for each stub that embedded_stubs returns; with
// no stub built in, the first line stands alone.
void print_version() {
  std::printf("%s %s\n", program_name, SFX_VERSION);
  for (const EmbeddedStub& s : embedded_stubs()) {
    std::printf("built-in stub: %s, %zu bytes\n", s.target, s.bytes.size());
  }
}

Status run_help(const ParsedCommandLine& cl) {
  // The count is checked before the lookup: `help list test` is wrong usage, even though both
  // words are commands.
  if (cl.operands.size() > 1) return Status::usage("help takes at most one COMMAND");
  // Stays null when no operand is given, which print_help takes as the request for the whole help.
  const CommandRow* command = nullptr;
  if (!cl.operands.empty()) {
    command = find_command(cl.operands[0]);
    if (command == nullptr) return Status::usage("unknown command '" + cl.operands[0] + "'");
  }
  print_help(command);
  return Status::ok();
}

// Writes the script to standard output and nothing else there, because the shell reads that output
// as code; wrong usage goes back as a Status instead.
Status run_completion(const ParsedCommandLine& cl) {
  // Must come first, as the comparisons below read operands[0] without a further check.
  if (cl.operands.size() != 1) return Status::usage("completion takes one SHELL: bash or zsh");
  // The scripts are made from the same rows the parser and the help use, so a new option or
  // command reaches completion without a change here.
  const CompletionTables tables = {program_name, option_rows, program_row, command_rows};
  if (cl.operands[0] == "bash") {
    std::fputs(bash_completion(tables).c_str(), stdout);
  } else if (cl.operands[0] == "zsh") {
    std::fputs(zsh_completion(tables).c_str(), stdout);
  } else {
    return Status::usage("completion: unknown shell '" + cl.operands[0] + "' (bash or zsh)");
  }
  return Status::ok();
}

// The command is the first word; options before it are the program's own.
Status dispatch(int argc, char** argv) {
  // Also guards the read of argv[1] below.
  if (argc < 2) return Status::usage("no command given");
  const std::string first = argv[1];
  // A lone "-" and an empty word count as command words, so they are reported as unknown commands;
  // "--help" or "-h" is taken as an option of the program.
  const bool has_command = first.size() < 2 || first[0] != '-';
  const CommandRow* command = has_command ? find_command(first) : nullptr;
  // has_command is tested as well, because `command` is also null when the first word is an
  // option, which is no error yet.
  if (has_command && command == nullptr) return Status::usage("unknown command '" + first + "'");
  const CommandRow& row = command != nullptr ? *command : program_row;

  ParsedCommandLine cl;
  std::string error;
  // A command word is left out of the arguments, but a leading option has to be parsed itself.
  // `sfxbuild list a.sfx` passes on only "a.sfx", `sfxbuild --version` passes on "--version", and
  // `sfxbuild list` gives an empty span.
  const std::span<char* const> args(argv + (has_command ? 2 : 1), argv + argc);
  if (!parse_command_line(option_rows, row, args, &cl, &error)) return Status::usage(error);
  // Answered before the command runs, so `sfxbuild create --help` writes no output file. When both
  // options are given, --help wins over --version.
  if (cl.has(opt_help)) {
    print_help(command);
    return Status::ok();
  }
  if (cl.has(opt_version)) {
    print_version();
    return Status::ok();
  }
  // Reached when the words parsed hold neither --help nor --version, as with a lone "--". The
  // return is needed: program_row has no function to call.
  if (command == nullptr) return Status::usage("no command given");
  return command->run(cl);
}

}  // namespace
}  // namespace sfx

int main(int argc, char** argv) {
  // Installed before the command line is even read, so the handlers are in place before any
  // command can create a temporary output.
  sfx::install_cleanup_handlers();
  // The value report returns for the Status becomes the exit status of the process.
  return sfx::report(sfx::dispatch(argc, argv));
}
