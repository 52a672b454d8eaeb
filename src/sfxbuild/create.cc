// `sfxbuild create OUTPUT FILE...`: checks the options and the inputs before
// any file is read, names each member by the 8.3 rule, reads the comments,
// packs the files on threads, lays out the raw archive and writes it, bare
// with --raw or behind the stub. The members' times are local, or with
// SOURCE_DATE_EPOCH in UTC and clamped to it (StampRule).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sfxbuild/archive_writer.h"
#include "sfxbuild/commands.h"
#include "sfxbuild/cp437_text.h"
#include "sfxbuild/dos_names.h"
#include "sfxbuild/host_files.h"
#include "sfxbuild/options.h"
#include "sfxbuild/outputs.h"
#include "sfxbuild/pack.h"
#include "sfxbuild/progress.h"
#include "sfxbuild/shown_text.h"

namespace sfx {
namespace {

// The folders of a directory path: "." parts and empty ones dropped, ".."
// parts taking back the one before. nullopt for an absolute path, or one
// that climbs above where it starts.
std::optional<std::vector<std::string>> folders_of(const std::string& dir) {
  if (!dir.empty() && dir[0] == '/') return std::nullopt;
  std::vector<std::string> parts;
  size_t at = 0;
  while (at < dir.size()) {
    const size_t slash = dir.find('/', at);
    const std::string part = dir.substr(at, slash - at);
    at = slash == std::string::npos ? dir.size() : slash + 1;
    if (part.empty() || part == ".") continue;
    if (part != "..") {
      parts.push_back(part);
    } else if (parts.empty()) {
      return std::nullopt;
    } else {
      parts.pop_back();
    }
  }
  return parts;
}

// The last name of a directory as given ("docs" of "../x/docs/"), or
// nothing when it has none ("..", ".", "/").
std::optional<std::string> own_name(std::string dir) {
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  const std::string name = base_part(dir);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

// The text of a member's type 2 record: its folders, each in code page 437
// and followed by a backslash. They are the directory of FILE as given when
// that is a relative path below the current directory; else, for a file
// found with -r below another directory, that directory's own name and the
// folders below it; else none, so an absolute path never ends up in the
// archive. A character the code page lacks, or one a folder name cannot
// hold there (a control byte, '\\', ':', '*', '?'), becomes '_', as in names.
std::string directory_text(const InputFile& in) {
  std::optional<std::vector<std::string>> parts = folders_of(dir_part(in.path));
  if (!parts && !in.tree.empty()) {
    std::string below = in.path.substr(in.tree.size());
    while (!below.empty() && below[0] == '/') below.erase(0, 1);
    parts = folders_of(dir_part(below));
    if (parts) {
      if (std::optional<std::string> name = own_name(in.tree)) parts->insert(parts->begin(), *name);
    }
  }
  std::string out;
  if (!parts) return out;
  for (const std::string& part : *parts) {
    std::string folder, why;
    utf8_to_cp437(part, '_', &folder, &why);
    for (char& c : folder) {
      const auto b = static_cast<uint8_t>(c);
      if (b < 0x20 || b == 0x7F || c == '\\' || c == ':' || c == '*' || c == '?') c = '_';
    }
    out += folder + "\\";
  }
  return out;
}

// A file's time as the warnings show it: in the zone that `rule` reads it in.
std::string shown_date(std::time_t t, const StampRule& rule) {
  std::tm tm{};
  char text[32];
  if (stamp_calendar(t, rule, &tm) &&
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm) != 0) {
    return text;
  }
  std::string seconds = "(";
  seconds += std::to_string(static_cast<long long>(t));
  seconds += " seconds from 1970)";
  return seconds;
}

// SOURCE_DATE_EPOCH, when set and not empty: the seconds since 1970-01-01
// 00:00:00 UTC, in decimal, that a reproducible archive's times are clamped
// to (see StampRule). Anything else in it is refused, not passed over.
Status stamp_rule(StampRule* rule) {
  const char* text = std::getenv("SOURCE_DATE_EPOCH");
  if (text == nullptr || *text == '\0') return Status::ok();
  std::time_t seconds = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    constexpr std::time_t limit = std::numeric_limits<std::time_t>::max();
    if (*c < '0' || *c > '9' || seconds > (limit - (*c - '0')) / 10) {
      return Status::bad_input(std::string("SOURCE_DATE_EPOCH: '") + text +
                               "' is no number of seconds since 1970");
    }
    seconds = seconds * 10 + (*c - '0');
  }
  rule->source_date_epoch = seconds;
  return Status::ok();
}

// The options that need no file, in the order their messages take, and
// the environment's.
Status check_options(const ParsedCommandLine& cl, const MethodEntry** method,
                     EncodeOptions* encode_options, StampRule* stamps) {
  if (!cl.has(opt_raw)) {
    if (Status s = target_stub(cl, nullptr); !s.is_ok()) return s;
  }
  if (Status s = parse_method(cl.value(opt_method), method); !s.is_ok()) return s;
  if (Status s = parse_lzw_bits(cl.value(opt_lzw_bits), encode_options); !s.is_ok()) return s;
  if (cl.has(opt_comment) && cl.has(opt_comment_file)) {
    return Status::usage("give --comment or --comment-file, not both");
  }
  for (const std::string& mc : cl.values(opt_member_comment)) {
    if (mc.find('=') == std::string::npos) {
      return Status::usage("--member-comment needs NAME=TEXT, not '" + mc + "'");
    }
  }
  return stamp_rule(stamps);
}

// The files to pack, all of them checked before any is read: none of them
// too large or too many, and OUTPUT none of them, nor the stub or the
// comment file.
Status collect_files(const ParsedCommandLine& cl, const std::string& output,
                     const std::vector<std::string>& files, std::vector<InputFile>* inputs) {
  const std::optional<struct stat> output_st = existing_file(output);
  std::vector<std::string> warnings;
  std::string error;
  if (!collect_inputs(files, cl.has(opt_recursive), output_st ? &*output_st : nullptr, inputs,
                      &warnings, &error)) {
    return Status::bad_input(error);
  }
  for (const std::string& w : warnings) warn(w);
  if (inputs->empty()) return Status::bad_input("no files to pack");
  if (inputs->size() > max_members) {
    return Status::bad_input("too many files: an archive holds at most " +
                             std::to_string(max_members));
  }
  for (const InputFile& in : *inputs) {
    if (static_cast<uint64_t>(in.st.st_size) > max_member_size) {
      return Status::bad_input(too_large(in.path, static_cast<uint64_t>(in.st.st_size),
                                         "a member holds", max_member_size));
    }
  }
  std::vector<InputFile> all_inputs = *inputs;
  add_named_input(cl.value(opt_comment_file), &all_inputs);
  if (!cl.has(opt_raw)) add_named_input(cl.value(opt_stub), &all_inputs);
  if (Status s = check_output(output, output_st, all_inputs); !s.is_ok()) return s;
  return check_replaceable(output, output_st, cl.has(opt_force));
}

// The archive comment of --comment or --comment-file, as stored.
Status archive_comment(const ParsedCommandLine& cl, std::optional<std::string>* comment) {
  const bool lossy = cl.has(opt_lossy);
  if (const std::string* text = cl.value(opt_comment)) {
    std::string stored;
    if (Status s = comment_text(*text, lossy, "--comment", &stored); !s.is_ok()) return s;
    *comment = std::move(stored);
  }
  if (const std::string* path = cl.value(opt_comment_file)) {
    std::vector<uint8_t> bytes;
    struct stat st {};
    std::string error;
    if (!read_file(*path, max_stored_size, "a comment holds", &bytes, &st, &error)) {
      return Status::bad_input(error);
    }
    std::string text(bytes.begin(), bytes.end());
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);  // a byte order mark
    std::string stored;
    if (Status s = comment_text(text, lossy, *path, &stored); !s.is_ok()) return s;
    *comment = std::move(stored);
  }
  return Status::ok();
}

// Each input's member name: renamed by the 8.3 rule, or refused under
// --strict-names where the rule would change it.
Status name_members(const ParsedCommandLine& cl, const std::vector<InputFile>& inputs,
                    std::vector<ArchiveMember>* members) {
  std::vector<std::string> bases;
  for (const InputFile& in : inputs) bases.push_back(base_part(in.path));
  if (cl.has(opt_strict_names)) {
    std::map<std::string, size_t> by_name;
    for (size_t k = 0; k < inputs.size(); ++k) {
      const PlainDosName plain = plain_dos_name(bases[k]);
      if (!plain.why.empty()) {
        return Status::bad_input(inputs[k].path +
                                 ": cannot be stored under a DOS 8.3 name: " + plain.why);
      }
      const auto [at, fresh] = by_name.emplace(plain.name(), k);
      if (!fresh) {
        return Status::bad_input(inputs[at->second].path + " and " + inputs[k].path +
                                 " would both be stored as " + locale_text(plain.name()));
      }
      (*members)[k].name = plain.name();
    }
    return Status::ok();
  }
  const std::vector<AssignedDosName> names = assign_dos_names(bases);
  for (size_t k = 0; k < inputs.size(); ++k) {
    (*members)[k].name = names[k].name;
    if (names[k].renamed && !cl.has(opt_quiet)) {
      std::fprintf(stderr, "%s -> %s\n", escaped_controls(inputs[k].path).c_str(),
                   locale_text(names[k].name).c_str());
    }
  }
  return Status::ok();
}

// What each member keeps of its file besides the name: the directory
// record, and warnings for a DOS device name and a date out of range.
void describe_members(const std::vector<InputFile>& inputs, const StampRule& stamps,
                      std::vector<ArchiveMember>* members) {
  for (size_t k = 0; k < inputs.size(); ++k) {
    ArchiveMember& m = (*members)[k];
    m.directory = directory_text(inputs[k]);
    if (is_dos_device_name(m.name)) {
      warn(inputs[k].path + ": " + m.name + " is a DOS device name; DOS cannot extract it");
    }
    const DosStamp stamp = dos_stamp_from_time(inputs[k].st.st_mtime, stamps);
    if (stamp.clamped != 0) {
      warn(inputs[k].path + ": modified " + shown_date(inputs[k].st.st_mtime, stamps) +
           (stamp.clamped < 0 ? ", before 1980" : ", after 2107") + "; stored as " +
           (stamp.clamped < 0 ? "1980-01-01 00:00:00" : "2107-12-31 23:59:58"));
    }
  }
}

// Attaches each --member-comment to the member it names.
Status attach_member_comments(const ParsedCommandLine& cl, const std::vector<InputFile>& inputs,
                              std::vector<ArchiveMember>* members) {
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
      return Status::bad_input("--member-comment: no file is stored as '" + given + "'");
    }
    std::optional<std::string>& comment = (*members)[k].comment;
    if (comment) {
      return Status::bad_input("--member-comment: " + locale_text((*members)[k].name) +
                               " has two comments");
    }
    std::string text;
    if (Status s =
            comment_text(mc.substr(eq + 1), cl.has(opt_lossy), "--member-comment " + given, &text);
        !s.is_ok()) {
      return s;
    }
    comment = std::move(text);
  }
  return Status::ok();
}

// Reads and encodes every input into its member, on SFXBUILD_THREADS
// threads, with the progress display on a terminal.
Status pack_members(const ParsedCommandLine& cl, const std::vector<InputFile>& inputs,
                    const MethodEntry* method, const EncodeOptions& encode_options,
                    const StampRule& stamps, std::vector<ArchiveMember>* members) {
  uint64_t total = 0;
  for (const InputFile& in : inputs) total += static_cast<uint64_t>(in.st.st_size);
  ProgressDisplay progress(!cl.has(opt_quiet) && ::isatty(STDERR_FILENO), inputs.size(), total,
                           progress_delay());
  PackPlan plan = pack_plan(method, encode_options, pack_threads());
  plan.stamps = stamps;
  std::string error;
  if (!pack_files(inputs, plan, &progress, members, &error)) return Status::bad_input(error);
  return Status::ok();
}

}  // namespace

Status run_create(const ParsedCommandLine& cl) {
  if (cl.operands.size() < 2) return Status::usage("create needs OUTPUT and at least one FILE");
  const std::string& output = cl.operands[0];
  const std::vector<std::string> files(cl.operands.begin() + 1, cl.operands.end());

  const MethodEntry* method = nullptr;
  EncodeOptions encode_options;
  StampRule stamps;
  if (Status s = check_options(cl, &method, &encode_options, &stamps); !s.is_ok()) return s;
  std::vector<InputFile> inputs;
  if (Status s = collect_files(cl, output, files, &inputs); !s.is_ok()) return s;

  ArchiveContents contents;
  if (Status s = archive_comment(cl, &contents.comment); !s.is_ok()) return s;
  contents.members.resize(inputs.size());
  if (Status s = name_members(cl, inputs, &contents.members); !s.is_ok()) return s;
  describe_members(inputs, stamps, &contents.members);
  if (Status s = attach_member_comments(cl, inputs, &contents.members); !s.is_ok()) return s;
  if (Status s = pack_members(cl, inputs, method, encode_options, stamps, &contents.members);
      !s.is_ok()) {
    return s;
  }

  std::vector<uint8_t> archive;
  std::string error;
  if (!build_archive(contents, &archive, &error)) return Status::bad_input(error);
  if (!cl.has(opt_raw)) return write_program(cl, output, archive);
  if (!write_file_atomic(output, archive, default_file_mode(), &error)) {
    return Status::bad_input(error);
  }
  return Status::ok();
}

}  // namespace sfx
