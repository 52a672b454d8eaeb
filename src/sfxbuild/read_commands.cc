// `sfxbuild list`, `test` and `extract`: the archive in FILE, found or taken
// at --offset (find_archive.h), handed to the listing, the test and the
// extraction (list.h, test.h, extract.h), whose statuses these commands
// pass on.
#include <cstdio>
#include <optional>
#include <string>

#include "sfxbuild/commands.h"
#include "sfxbuild/extract.h"
#include "sfxbuild/file_reader.h"
#include "sfxbuild/find_archive.h"
#include "sfxbuild/list.h"
#include "sfxbuild/options.h"
#include "sfxbuild/shown_text.h"
#include "sfxbuild/test.h"

namespace sfx {
namespace {

// The program's status for a read error, which extract gives too.
constexpr int exit_read_error = 7;

// Opens FILE and finds its archive, or takes it at the given offset.
Status open_archive(const std::string& path, std::optional<uint32_t> offset, int read_error_status,
                    FileReader* file, ArchiveLocation* at) {
  std::string error;
  if (!file->open(path, &error)) return Status::bad_input(error);
  return find_archive(*file, path, offset, read_error_status, at);
}

}  // namespace

Status run_list(const ParsedCommandLine& cl) {
  if (cl.operands.size() != 1) return Status::usage("list needs exactly one FILE");
  std::optional<uint32_t> offset;
  if (Status s = given_offset(cl, &offset); !s.is_ok()) return s;
  FileReader file;
  ArchiveLocation at;
  if (Status s = open_archive(cl.operands[0], offset, Status::exit_bad_input, &file, &at);
      !s.is_ok()) {
    return s;
  }
  return list_archive(file, at);
}

Status run_test(const ParsedCommandLine& cl) {
  if (cl.operands.empty()) return Status::usage("test needs at least one FILE");
  std::optional<uint32_t> offset;
  if (Status s = given_offset(cl, &offset); !s.is_ok()) return s;
  // Each FILE's outcome is shown under its name as it comes; the worst is
  // the status.
  int worst = 0;
  const bool several = cl.operands.size() > 1;
  for (size_t k = 0; k < cl.operands.size(); ++k) {
    const std::string& path = cl.operands[k];
    if (several) std::printf("%s%s:\n", k > 0 ? "\n" : "", escaped_controls(path).c_str());
    std::fflush(stdout);
    FileReader file;
    ArchiveLocation at;
    const Status opened = open_archive(path, offset, Status::exit_bad_input, &file, &at);
    const int status = report(opened.is_ok() ? test_archive(file, at) : opened);
    if (status > worst) worst = status;
  }
  return Status::exit_with(worst);
}

Status run_extract(const ParsedCommandLine& cl) {
  if (cl.operands.size() != 1) return Status::usage("extract needs exactly one FILE");
  std::optional<uint32_t> offset;
  if (Status s = given_offset(cl, &offset); !s.is_ok()) return s;
  if (cl.has(opt_overwrite) && cl.has(opt_no_overwrite)) {
    return Status::usage("give -o or -n, not both");
  }
  ExtractOptions options;
  options.directory = cl.value(opt_directory);
  options.overwrite_all = cl.has(opt_overwrite);
  options.answer_no = cl.has(opt_no_overwrite);
  options.quiet = cl.has(opt_quiet);
  options.paths = cl.has(opt_paths);
  options.sync = cl.has(opt_sync);
  if (options.directory != nullptr && options.directory->empty()) {
    return Status::usage("-d needs a directory name");
  }
  FileReader file;
  ArchiveLocation at;
  if (Status s = open_archive(cl.operands[0], offset, exit_read_error, &file, &at); !s.is_ok()) {
    return s;
  }
  return extract_archive(file, at, options);
}

}  // namespace sfx
