// sfxbuild, the builder's command line: `create` packs files into a raw
// archive and wraps it into a self-extracting program, `wrap` puts a stub in
// front of an existing raw archive, `list` shows what an archive holds,
// `test` decodes and checks every member, `extract` runs the stub's own
// extraction. The commands and their options are the two tables below; the
// parser and the help both read them.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sfxbuild/archive_check.h"
#include "sfxbuild/archive_extract.h"
#include "sfxbuild/archive_list.h"
#include "sfxbuild/archive_locate.h"
#include "sfxbuild/archive_writer.h"
#include "sfxbuild/command_line.h"
#include "sfxbuild/cp437_text.h"
#include "sfxbuild/embedded_stubs.h"
#include "sfxbuild/host_files.h"
#include "codecs/encoder_table.h"
#include "sfxbuild/pack.h"
#include "sfxbuild/progress.h"

namespace {

using sfx::ArchiveContents;
using sfx::ArchiveMember;
using sfx::InputFile;
using sfx::ParsedCommandLine;

constexpr int exit_bad_input = 1;
constexpr int exit_usage = 2;
constexpr char program_name[] = "sfxbuild";

int fail(const std::string& message) {
  std::fprintf(stderr, "sfxbuild: %s\n", message.c_str());
  return exit_bad_input;
}

int usage_error(const std::string& message) {
  std::fprintf(stderr, "sfxbuild: %s (see 'sfxbuild --help')\n", message.c_str());
  return exit_usage;
}

void warn(const std::string& message) {
  std::fprintf(stderr, "sfxbuild: warning: %s\n", message.c_str());
}

// ---- the tables ----

enum OptionId {
  opt_help,
  opt_version,
  opt_recursive,
  opt_quiet,
  opt_raw,
  opt_method,
  opt_lzw_bits,
  opt_comment,
  opt_comment_file,
  opt_member_comment,
  opt_lossy,
  opt_strict_names,
  opt_stub,
  opt_target,
  opt_fallback,
  opt_output,
  opt_offset,
  opt_directory,
  opt_overwrite,
  opt_no_overwrite,
};

enum CommandBit : unsigned {
  no_command = 1,  // options before any command: sfxbuild --help
  cmd_create = 2,
  cmd_wrap = 4,
  cmd_list = 8,
  cmd_help = 16,
  cmd_test = 32,
  cmd_extract = 64,
};
constexpr unsigned everywhere =
    no_command | cmd_create | cmd_wrap | cmd_list | cmd_help | cmd_test | cmd_extract;
constexpr unsigned reading = cmd_list | cmd_test | cmd_extract;

std::string target_help();

constexpr sfx::OptionRow option_rows[] = {
    {opt_recursive, 'r', "recursive", nullptr, cmd_create, false,
     "a FILE that is a directory stands for the regular files below it (dot files too; symbolic "
     "links to files followed, to directories not entered), in byte order of their paths"},
    {opt_quiet, 'q', "quiet", nullptr, cmd_create, false,
     "no progress display and no lines for renamed files; warnings and errors still show"},
    {opt_raw, '\0', "raw", nullptr, cmd_create, false,
     "write the bare archive, without the stub in front"},
    {opt_method, '\0', "method", "METHOD", cmd_create, false,
     "auto (the default: method 11, or another method where it packs smaller, tried on the whole "
     "of a file up to 64 KiB and on a 64 KiB sample of a larger one first; stored when nothing is "
     "smaller), or one method for every file: ",
     sfx::method_help_list},
    {opt_lzw_bits, '\0', "lzw-bits", "N", cmd_create, false,
     "largest code width of method 8, 9 to 13 (default 12)"},
    {opt_comment, '\0', "comment", "TEXT", cmd_create, false,
     "the archive comment, shown before extraction (UTF-8, stored in code page 437)"},
    {opt_comment_file, '\0', "comment-file", "FILE", cmd_create, false,
     "the archive comment, read from FILE"},
    {opt_member_comment, '\0', "member-comment", "NAME=TEXT", cmd_create, true,
     "a comment shown before member NAME is extracted; NAME is its 8.3 name (any case) or the "
     "FILE as given; repeatable"},
    {opt_lossy, '\0', "lossy", nullptr, cmd_create, false,
     "store a comment character that code page 437 lacks as '?' instead of refusing it"},
    {opt_strict_names, '\0', "strict-names", nullptr, cmd_create, false,
     "refuse a file whose name is no 8.3 name, and two files of one name, instead of renaming"},
    {opt_stub, '\0', "stub", "PATH", cmd_create | cmd_wrap, false,
     "the stub program to put in front (default: the one built into sfxbuild for --target)"},
    {opt_target, '\0', "target", "SYSTEM", cmd_create | cmd_wrap, false,
     "the system the program runs on, whose built-in stub goes in front: ", target_help},
    {opt_fallback, '\0', "fallback", "NAME", cmd_create | cmd_wrap, false,
     "the 8.3 name the program opens itself by where it cannot learn its own path (default: "
     "OUTPUT's base name if it is 8.3, else SFX.EXE)"},
    {opt_output, 'o', "output", "OUTPUT", cmd_wrap, false, "the program to write"},
    {opt_directory, 'd', "directory", "DIR", cmd_extract, false,
     "extract into DIR, made with its parents if missing (default: the current directory)"},
    {opt_overwrite, 'o', "overwrite", nullptr, cmd_extract, false,
     "replace existing files without asking (the program's /W)"},
    {opt_no_overwrite, 'n', "no-overwrite", nullptr, cmd_extract, false,
     "answer N to every question whether to replace an existing file"},
    {opt_offset, '\0', "offset", "N", reading, false,
     "the archive starts at byte N of FILE (decimal, or hexadecimal after 0x) instead of where "
     "the search finds it"},
    {opt_help, 'h', "help", nullptr, everywhere, false, "show this help and exit"},
    {opt_version, '\0', "version", nullptr, everywhere, false,
     "show the version and the size of each built-in stub, and exit"},
};

int run_create(const ParsedCommandLine& cl);
int run_wrap(const ParsedCommandLine& cl);
int run_list(const ParsedCommandLine& cl);
int run_test(const ParsedCommandLine& cl);
int run_extract(const ParsedCommandLine& cl);
int run_help(const ParsedCommandLine& cl);

constexpr sfx::CommandRow program_row = {
    nullptr, no_command, "COMMAND ARGUMENT... [OPTION]...",
    "Packs files into self-extracting programs, which unpack themselves when run, and lists, "
    "tests and extracts what such a program, a raw archive or a self-extracting program of "
    "another stub holds.",
    nullptr};

constexpr sfx::CommandRow command_rows[] = {
    {"create", cmd_create, "OUTPUT FILE... [OPTION]...",
     "Packs the FILEs into an archive and writes it as the self-extracting program OUTPUT. Each "
     "member carries its file's contents and modification time under an 8.3 name made from the "
     "file's base name: upper case; characters a DOS name cannot hold, and those outside code "
     "page 437, become '_'; the extension is cut to 3 characters; a base longer than 8 "
     "characters, or one that an earlier file already took, is cut to leave room for ~1 to ~9 "
     "(six characters), ~10 to ~99 (five), and so on. Each renamed file gets a line on standard "
     "error (changelog.Debian.gz -> CHANGE~1.GZ). The directory of a FILE given as a relative "
     "path below the current directory is recorded beside the member; an absolute path never "
     "is.",
     run_create},
    {"wrap", cmd_wrap, "ARCHIVE -o OUTPUT [OPTION]...",
     "Writes the stub followed by the raw ARCHIVE as the self-extracting program OUTPUT.",
     run_wrap},
    {"list", cmd_list, "FILE [OPTION]...",
     "Lists the members (name, method, sizes, date, time, CRC) and the comments of the archive in "
     "FILE: a raw archive, a self-extracting program, or one of another stub. The first line "
     "tells the offset where the archive was found. Damage is reported on standard error and "
     "makes the status 1.",
     run_list},
    {"test", cmd_test, "FILE... [OPTION]...",
     "Decodes every member of the archive in each FILE with the program's own decoders and "
     "checks its CRC and size; writes nothing. One line per member: its name and OK or what is "
     "wrong (CRC mismatch; size mismatch; method N not supported; packed with too many bits "
     "(N); no set-up byte; data runs past the end of the file; read error). Status 0 when every "
     "member is sound, else 1.",
     run_test},
    {"extract", cmd_extract, "FILE [OPTION]...",
     "Extracts the archive in FILE as the self-extracting program would, with its console "
     "lines, its question before replacing a file (answered from standard input unless -o or "
     "-n is given) and its exit status: 0 done, 1 a member damaged or not extracted, 2 memory, "
     "7 a read or write error.",
     run_extract},
    {"help", cmd_help, "[COMMAND]", "Shows the help of COMMAND, or of every command.", run_help},
};

const char format_limits[] =
    "Member names are DOS 8.3 names in code page 437 (create makes one for each file). No "
    "folders: every member is extracted into one directory. A member holds at most 30,081,023 "
    "bytes. No permission bits: extracted files get the usual ones of the user who runs the "
    "program. Dates from 1980 to 2107, to two seconds.";

const char usage_footer[] =
    "An option's value follows as the next word or after '='; '--' ends the options. Exit "
    "status: 0 success, 1 bad input or a damaged archive (the reason is printed on standard "
    "error), 2 wrong usage; extract gives the program's own statuses.";

const sfx::CommandRow* find_command(const std::string& name) {
  for (const sfx::CommandRow& c : command_rows) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

void print_help(const sfx::CommandRow* command) {
  std::string text;
  if (command != nullptr) {
    text = sfx::command_help("Usage: ", program_name, option_rows, *command);
  } else {
    text = sfx::command_help("Usage: ", program_name, option_rows, program_row);
    for (const sfx::CommandRow& c : command_rows) {
      text += '\n';
      text += sfx::command_help("", program_name, option_rows, c, no_command);
    }
    text += '\n';
    text += "What an archive holds:\n  ";
    text += sfx::wrap_text(format_limits, 2, 2);
  }
  text += '\n';
  text += sfx::wrap_text(usage_footer, 0, 0);
  std::fputs(text.c_str(), stdout);
}

void print_version() {
  std::printf("%s %s\n", program_name, SFX_VERSION);
  for (const sfx::EmbeddedStub& s : sfx::embedded_stubs()) {
    std::printf("built-in stub: %s, %zu bytes\n", s.target, s.bytes.size());
  }
}

// ---- option values ----

std::string target_help() {
  std::string text;
  for (const char* target : sfx::stub_targets) {
    if (!text.empty()) text += ", ";
    text += target;
    if (target == sfx::stub_targets[0]) text += " (the default)";
    if (sfx::find_embedded_stub(target) == nullptr) text += " (not built into this sfxbuild)";
  }
  return text;
}

// --target: the built-in stub it names into *stub (when stub is given),
// nullptr where --stub replaces it. A target this build has no stub for is
// an error only where that stub is needed.
bool target_stub(const ParsedCommandLine& cl, const sfx::EmbeddedStub** stub, int* status) {
  const std::string* given = cl.value(opt_target);
  const std::string target = given != nullptr ? *given : sfx::stub_targets[0];
  if (std::find(std::begin(sfx::stub_targets), std::end(sfx::stub_targets), target) ==
      std::end(sfx::stub_targets)) {
    *status = usage_error("unknown target '" + target + "' (" + target_help() + ")");
    return false;
  }
  const sfx::EmbeddedStub* built_in =
      cl.has(opt_stub) ? nullptr : sfx::find_embedded_stub(target.c_str());
  if (!cl.has(opt_stub) && built_in == nullptr) {
    *status = fail("--target " + target + ": this sfxbuild has no " + target +
                   " stub built in (it was built without the cross compiler); give --stub PATH");
    return false;
  }
  if (stub != nullptr) *stub = built_in;
  return true;
}

// --method: nullptr in *method for auto. The one place that knows the
// method names of the command line.
bool parse_method(const std::string* text, const sfx::MethodEntry** method, int* status) {
  *method = nullptr;
  if (text == nullptr || *text == "auto") return true;
  const std::optional<uint8_t> number = sfx::parse_method_number(*text);
  if (!number) {
    *status = usage_error("unknown method '" + *text + "' (auto, " + sfx::method_choices() + ")");
    return false;
  }
  *method = sfx::find_method(*number);
  if (*method == nullptr) {
    *status = fail("method " + *text + " is not available in this build");
    return false;
  }
  return true;
}

bool parse_lzw_bits(const std::string* text, sfx::EncodeOptions* options, int* status) {
  if (text == nullptr) return true;
  const std::string& b = *text;
  if (b != "9" && b != "10" && b != "11" && b != "12" && b != "13") {
    *status = usage_error("--lzw-bits must be 9 to 13, not '" + b + "'");
    return false;
  }
  options->lzw_bits = static_cast<uint16_t>(std::atoi(b.c_str()));
  return true;
}

// A comment as stored: UTF-8 converted to code page 437; `what` names its
// source in the message.
bool comment_text(const std::string& utf8, bool lossy, const std::string& what, std::string* out,
                  std::string* error) {
  std::string why;
  if (sfx::utf8_to_cp437(utf8, lossy ? '?' : '\0', out, &why)) return true;
  *error = what + ": " + why + " (--lossy stores such characters as '?')";
  return false;
}

// An 8.3 name given on the command line (UTF-8) in its stored form.
bool given_dos_name(const std::string& utf8, std::string* name, std::string* why) {
  std::string cp437;
  return sfx::utf8_to_cp437(utf8, '\0', &cp437, why) && sfx::make_dos_name(cp437, name, why);
}

// ---- files ----

// The status of an existing OUTPUT, to tell it from the inputs.
std::optional<struct stat> existing_file(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

// Refuses an OUTPUT that is one of the inputs, so that writing it can never
// destroy what it is made of.
bool check_output(const std::string& output, const std::optional<struct stat>& output_st,
                  const std::vector<InputFile>& inputs, std::string* error) {
  if (!output_st) return true;
  for (const InputFile& in : inputs) {
    if (sfx::same_file(*output_st, in.st)) {
      *error = output + ": the same file as the input " + in.path + "; give another OUTPUT";
      return false;
    }
  }
  return true;
}

// Inputs named by options (a stub, a comment file) that exist, for
// check_output.
void add_named_input(const std::string* path, std::vector<InputFile>* inputs) {
  struct stat st {};
  if (path != nullptr && ::stat(path->c_str(), &st) == 0) inputs->push_back({*path, st});
}

// The stub's name for itself where it cannot learn its path: --fallback, or
// the output's base name when that is 8.3, or SFX.EXE.
bool choose_fallback(const std::string* given, const std::string& output, std::string* name,
                     std::string* error) {
  std::string why;
  if (given != nullptr) {
    if (!given_dos_name(*given, name, &why)) {
      *error = "--fallback '" + *given + "': " + why;
      return false;
    }
    return true;
  }
  if (!given_dos_name(sfx::base_part(output), name, &why)) *name = "SFX.EXE";
  return true;
}

// Puts the stub (--stub, or the built-in one for --target) in front of
// `archive` and writes the program to `output`.
int write_program(const ParsedCommandLine& cl, const std::string& output,
                  const std::vector<uint8_t>& archive) {
  std::string error, fallback;
  if (!choose_fallback(cl.value(opt_fallback), output, &fallback, &error)) return fail(error);
  int status = 0;
  const sfx::EmbeddedStub* built_in = nullptr;
  if (!target_stub(cl, &built_in, &status)) return status;
  std::vector<uint8_t> stub_file;
  std::span<const uint8_t> stub;
  std::string stub_name;
  if (built_in != nullptr) {
    stub = built_in->bytes;
    stub_name = std::string("built-in ") + built_in->target + " stub";
  }
  if (const std::string* path = cl.value(opt_stub)) {
    struct stat st {};
    if (!sfx::read_file(*path, 0xFFFFFFFFu, "a program holds", &stub_file, &st, &error)) {
      return fail("stub " + error);
    }
    stub = stub_file;
    stub_name = "stub " + *path;
  }
  std::vector<uint8_t> program;
  if (!sfx::wrap_archive(stub, archive, fallback, &program, &error)) {
    return fail(stub_name + ": " + error);
  }
  if (!sfx::write_file_atomic(output, program, 0755, &error)) return fail(error);
  return 0;
}

// The text of a member's type 2 record: the directory of FILE as given, with
// backslashes and one at the end, when FILE is relative and stays below the
// current directory; otherwise empty. "." parts are dropped and ".." parts
// taken back.
std::string record_directory(const std::string& file) {
  const std::string dir = sfx::dir_part(file);
  if (!dir.empty() && dir[0] == '/') return {};
  std::vector<std::string> parts;
  size_t at = 0;
  while (at < dir.size()) {
    const size_t slash = dir.find('/', at);
    const std::string part = dir.substr(at, slash - at);
    at = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part != "..") {
      parts.push_back(part);
    } else if (parts.empty()) {
      return {};  // above the current directory
    } else {
      parts.pop_back();
    }
  }
  std::string out;
  for (const std::string& p : parts) out += p + "\\";
  return out;
}

std::string local_date(std::time_t t) {
  std::tm tm{};
  char text[32];
  if (localtime_r(&t, &tm) == nullptr ||
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm) == 0) {
    return "(" + std::to_string(static_cast<long long>(t)) + " seconds from 1970)";
  }
  return text;
}

// ---- create ----

// Each input's member name: renamed by the 8.3 rule, or refused under
// --strict-names where the rule would change it.
bool name_members(const ParsedCommandLine& cl, const std::vector<InputFile>& inputs,
                  std::vector<ArchiveMember>* members, std::string* error) {
  std::vector<std::string> bases;
  for (const InputFile& in : inputs) bases.push_back(sfx::base_part(in.path));
  if (cl.has(opt_strict_names)) {
    std::map<std::string, size_t> by_name;
    for (size_t k = 0; k < inputs.size(); ++k) {
      const sfx::PlainDosName plain = sfx::plain_dos_name(bases[k]);
      if (!plain.why.empty()) {
        *error = inputs[k].path + ": cannot be stored under a DOS 8.3 name: " + plain.why;
        return false;
      }
      const auto [at, fresh] = by_name.emplace(plain.name(), k);
      if (!fresh) {
        *error = inputs[at->second].path + " and " + inputs[k].path + " would both be stored as " +
                 sfx::cp437_to_utf8(plain.name());
        return false;
      }
      (*members)[k].name = plain.name();
    }
    return true;
  }
  const std::vector<sfx::AssignedDosName> names = sfx::assign_dos_names(bases);
  for (size_t k = 0; k < inputs.size(); ++k) {
    (*members)[k].name = names[k].name;
    if (names[k].renamed && !cl.has(opt_quiet)) {
      std::fprintf(stderr, "%s -> %s\n", inputs[k].path.c_str(),
                   sfx::cp437_to_utf8(names[k].name).c_str());
    }
  }
  return true;
}

// Attaches each --member-comment to the member it names.
bool attach_member_comments(const ParsedCommandLine& cl, const std::vector<InputFile>& inputs,
                            std::vector<ArchiveMember>* members, std::string* error) {
  for (const std::string& mc : cl.values(opt_member_comment)) {
    const size_t eq = mc.find('=');
    const std::string given = mc.substr(0, eq);
    std::string name, why;
    const bool is_dos_name = given_dos_name(given, &name, &why);
    size_t k = 0;
    while (k < inputs.size() && inputs[k].path != given &&
           !(is_dos_name && (*members)[k].name == name)) {
      ++k;
    }
    if (k == inputs.size()) {
      *error = "--member-comment: no file is stored as '" + given + "'";
      return false;
    }
    std::optional<std::string>& comment = (*members)[k].comment;
    if (comment) {
      *error = "--member-comment: " + sfx::cp437_to_utf8((*members)[k].name) + " has two comments";
      return false;
    }
    std::string text;
    if (!comment_text(mc.substr(eq + 1), cl.has(opt_lossy), "--member-comment " + given, &text,
                      error)) {
      return false;
    }
    comment = std::move(text);
  }
  return true;
}

// Reads and encodes every input into its member, on SFXBUILD_THREADS
// threads, with the progress display on a terminal.
bool pack_members(const ParsedCommandLine& cl, const std::vector<InputFile>& inputs,
                  const sfx::MethodEntry* method, const sfx::EncodeOptions& encode_options,
                  std::vector<ArchiveMember>* members, std::string* error) {
  uint64_t total = 0;
  for (const InputFile& in : inputs) total += static_cast<uint64_t>(in.st.st_size);
  sfx::ProgressDisplay progress(!cl.has(opt_quiet) && ::isatty(STDERR_FILENO), inputs.size(), total,
                                sfx::progress_delay());
  const sfx::PackPlan plan = sfx::pack_plan(method, encode_options, sfx::pack_threads());
  return sfx::pack_files(inputs, plan, &progress, members, error);
}

int run_create(const ParsedCommandLine& cl) {
  if (cl.operands.size() < 2) return usage_error("create needs OUTPUT and at least one FILE");
  const std::string& output = cl.operands[0];
  const std::vector<std::string> files(cl.operands.begin() + 1, cl.operands.end());

  int status = 0;
  const sfx::MethodEntry* method = nullptr;
  sfx::EncodeOptions encode_options;
  if (!cl.has(opt_raw) && !target_stub(cl, nullptr, &status)) return status;
  if (!parse_method(cl.value(opt_method), &method, &status)) return status;
  if (!parse_lzw_bits(cl.value(opt_lzw_bits), &encode_options, &status)) return status;
  if (cl.has(opt_comment) && cl.has(opt_comment_file)) {
    return usage_error("give --comment or --comment-file, not both");
  }
  for (const std::string& mc : cl.values(opt_member_comment)) {
    if (mc.find('=') == std::string::npos) {
      return usage_error("--member-comment needs NAME=TEXT, not '" + mc + "'");
    }
  }

  // The inputs, all of them checked before any is read.
  std::string error;
  const std::optional<struct stat> output_st = existing_file(output);
  std::vector<InputFile> inputs;
  std::vector<std::string> warnings;
  if (!sfx::collect_inputs(files, cl.has(opt_recursive), output_st ? &*output_st : nullptr, &inputs,
                           &warnings, &error)) {
    return fail(error);
  }
  for (const std::string& w : warnings) warn(w);
  if (inputs.empty()) return fail("no files to pack");
  if (inputs.size() > sfx::max_members) {
    return fail("too many files: an archive holds at most " + std::to_string(sfx::max_members));
  }
  for (const InputFile& in : inputs) {
    if (static_cast<uint64_t>(in.st.st_size) > sfx::max_member_size) {
      return fail(sfx::too_large(in.path, static_cast<uint64_t>(in.st.st_size), "a member holds",
                                 sfx::max_member_size));
    }
  }
  std::vector<InputFile> all_inputs = inputs;
  add_named_input(cl.value(opt_comment_file), &all_inputs);
  if (!cl.has(opt_raw)) add_named_input(cl.value(opt_stub), &all_inputs);
  if (!check_output(output, output_st, all_inputs, &error)) return fail(error);

  ArchiveContents contents;
  const bool lossy = cl.has(opt_lossy);
  if (const std::string* text = cl.value(opt_comment)) {
    std::string stored;
    if (!comment_text(*text, lossy, "--comment", &stored, &error)) return fail(error);
    contents.comment = std::move(stored);
  }
  if (const std::string* path = cl.value(opt_comment_file)) {
    std::vector<uint8_t> bytes;
    struct stat st {};
    if (!sfx::read_file(*path, sfx::max_stored_size, "a comment holds", &bytes, &st, &error)) {
      return fail(error);
    }
    std::string text(bytes.begin(), bytes.end());
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);  // a byte order mark
    std::string stored;
    if (!comment_text(text, lossy, *path, &stored, &error)) return fail(error);
    contents.comment = std::move(stored);
  }

  contents.members.resize(inputs.size());
  if (!name_members(cl, inputs, &contents.members, &error)) return fail(error);
  for (size_t k = 0; k < inputs.size(); ++k) {
    ArchiveMember& m = contents.members[k];
    m.directory = record_directory(inputs[k].path);
    if (sfx::is_dos_device_name(m.name)) {
      warn(inputs[k].path + ": " + m.name + " is a DOS device name; DOS cannot extract it");
    }
    const sfx::DosStamp stamp = sfx::dos_stamp_from_time(inputs[k].st.st_mtime);
    if (stamp.clamped != 0) {
      warn(inputs[k].path + ": modified " + local_date(inputs[k].st.st_mtime) +
           (stamp.clamped < 0 ? ", before 1980" : ", after 2107") + "; stored as " +
           (stamp.clamped < 0 ? "1980-01-01 00:00:00" : "2107-12-31 23:59:58"));
    }
  }
  if (!attach_member_comments(cl, inputs, &contents.members, &error)) return fail(error);

  if (!pack_members(cl, inputs, method, encode_options, &contents.members, &error)) {
    return fail(error);
  }
  std::vector<uint8_t> archive;
  if (!sfx::build_archive(contents, &archive, &error)) return fail(error);
  if (cl.has(opt_raw)) {
    if (!sfx::write_file_atomic(output, archive, sfx::default_file_mode(), &error)) {
      return fail(error);
    }
    return 0;
  }
  return write_program(cl, output, archive);
}

// ---- wrap, list, help ----

int run_wrap(const ParsedCommandLine& cl) {
  if (cl.operands.size() != 1) return usage_error("wrap needs exactly one ARCHIVE");
  const std::string* output = cl.value(opt_output);
  if (output == nullptr) return usage_error("wrap needs -o OUTPUT");
  int status = 0;
  if (!target_stub(cl, nullptr, &status)) return status;
  const std::string& archive_path = cl.operands[0];
  std::vector<InputFile> inputs;
  add_named_input(&archive_path, &inputs);
  add_named_input(cl.value(opt_stub), &inputs);
  std::string error;
  if (!check_output(*output, existing_file(*output), inputs, &error)) return fail(error);
  std::vector<uint8_t> archive;
  struct stat st {};
  if (!sfx::read_file(archive_path, 0xFFFFFFFFu, "an archive holds", &archive, &st, &error)) {
    return fail(error);
  }
  // A raw archive starts with a member header or the end marker.
  if (archive.size() < 2 || archive[0] != 0x1A || archive[1] > 11) {
    return fail(archive_path + ": not a raw archive (no member header at its start)");
  }
  return write_program(cl, *output, archive);
}

// --offset N: decimal, or hexadecimal after 0x; a 32-bit file position.
bool parse_offset(const std::string& text, uint32_t* offset) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  if (digits.empty() || digits.size() > 10) return false;
  uint64_t value = 0;
  for (const char c : digits) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return false;
    value = value * (hex ? 16 : 10) + static_cast<unsigned>(d);
  }
  if (value > 0xFFFFFFFFu) return false;
  *offset = static_cast<uint32_t>(value);
  return true;
}

// --offset, checked as usage: *offset is set when it was given. 0, or the
// status after the message.
int given_offset(const ParsedCommandLine& cl, std::optional<uint32_t>* offset) {
  const std::string* text = cl.value(opt_offset);
  if (text == nullptr) return 0;
  uint32_t value = 0;
  if (!parse_offset(*text, &value)) {
    return usage_error("--offset takes a byte position (decimal, or hexadecimal after 0x), not '" +
                       *text + "'");
  }
  *offset = value;
  return 0;
}

// Opens FILE and finds its archive, or takes it at the given offset. 0, or
// the status after the message.
int open_archive(const std::string& path, std::optional<uint32_t> offset, sfx::FileReader* file,
                 sfx::ArchiveLocation* at) {
  std::string error;
  if (!file->open(path, &error)) return fail(error);
  if (offset) {
    if (*offset >= file->size()) {
      return fail(path + ": --offset " + std::to_string(*offset) +
                  " lies at or beyond the end of the file (" + std::to_string(file->size()) +
                  " bytes)");
    }
    *at = {*offset, sfx::FoundBy::given};
    return 0;
  }
  if (!sfx::locate_archive(*file, at, &error)) return fail(path + ": " + error);
  return 0;
}

int run_list(const ParsedCommandLine& cl) {
  if (cl.operands.size() != 1) return usage_error("list needs exactly one FILE");
  std::optional<uint32_t> offset;
  if (const int status = given_offset(cl, &offset)) return status;
  sfx::FileReader file;
  sfx::ArchiveLocation at;
  if (const int status = open_archive(cl.operands[0], offset, &file, &at)) return status;
  return sfx::list_archive(file, at);
}

int run_test(const ParsedCommandLine& cl) {
  if (cl.operands.empty()) return usage_error("test needs at least one FILE");
  std::optional<uint32_t> offset;
  if (const int status = given_offset(cl, &offset)) return status;
  int worst = 0;
  const bool several = cl.operands.size() > 1;
  for (size_t k = 0; k < cl.operands.size(); ++k) {
    const std::string& path = cl.operands[k];
    if (several) std::printf("%s%s:\n", k > 0 ? "\n" : "", path.c_str());
    std::fflush(stdout);
    sfx::FileReader file;
    sfx::ArchiveLocation at;
    int status = open_archive(path, offset, &file, &at);
    if (status == 0) status = sfx::check_archive(file, at);
    if (status > worst) worst = status;
  }
  return worst;
}

int run_extract(const ParsedCommandLine& cl) {
  if (cl.operands.size() != 1) return usage_error("extract needs exactly one FILE");
  std::optional<uint32_t> offset;
  if (const int status = given_offset(cl, &offset)) return status;
  if (cl.has(opt_overwrite) && cl.has(opt_no_overwrite)) {
    return usage_error("give -o or -n, not both");
  }
  sfx::ExtractOptions options;
  options.directory = cl.value(opt_directory);
  options.overwrite_all = cl.has(opt_overwrite);
  options.answer_no = cl.has(opt_no_overwrite);
  if (options.directory != nullptr && options.directory->empty()) {
    return usage_error("-d needs a directory name");
  }
  sfx::FileReader file;
  sfx::ArchiveLocation at;
  if (const int status = open_archive(cl.operands[0], offset, &file, &at)) return status;
  return sfx::extract_archive(file, at, options);
}

int run_help(const ParsedCommandLine& cl) {
  if (cl.operands.size() > 1) return usage_error("help takes at most one COMMAND");
  const sfx::CommandRow* command = nullptr;
  if (!cl.operands.empty()) {
    command = find_command(cl.operands[0]);
    if (command == nullptr) return usage_error("unknown command '" + cl.operands[0] + "'");
  }
  print_help(command);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  sfx::install_cleanup_handlers();
  if (argc < 2) return usage_error("no command given");

  // The command is the first word; options before it are the program's own.
  const std::string first = argv[1];
  const bool has_command = first.size() < 2 || first[0] != '-';
  const sfx::CommandRow* command = has_command ? find_command(first) : nullptr;
  if (has_command && command == nullptr) return usage_error("unknown command '" + first + "'");
  const sfx::CommandRow& row = command != nullptr ? *command : program_row;

  ParsedCommandLine cl;
  std::string error;
  const std::span<char* const> args(argv + (has_command ? 2 : 1), argv + argc);
  if (!sfx::parse_command_line(option_rows, row, args, &cl, &error)) return usage_error(error);
  if (cl.has(opt_help)) {
    print_help(command);
    return 0;
  }
  if (cl.has(opt_version)) {
    print_version();
    return 0;
  }
  if (command == nullptr) return usage_error("no command given");
  return command->run(cl);
}
