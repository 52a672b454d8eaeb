// The outputs of `create` and `wrap`: refused when they are an input, and
// the program written whole or not at all (host_files.h).
#include "sfxbuild/outputs.h"

#include <span>

#include "archive/locate.h"
#include "sfxbuild/archive_writer.h"
#include "sfxbuild/embedded_stubs.h"
#include "sfxbuild/file_reader.h"
#include "sfxbuild/options.h"

namespace sfx {

// Checks OUTPUT before it is replaced, then builds the program and writes it. The caller takes one
// stat of OUTPUT here and hands it to both checks; any failed stat counts as no file, and the
// checks then pass. Inputs named by options must be added to the list before check_output runs.
// write_program makes neither check itself, so they have to come first.
std::optional<struct stat> existing_file(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

Status check_output(const std::string& output, const std::optional<struct stat>& output_st,
                    const std::vector<InputFile>& inputs) {
  if (!output_st) return Status::ok();
  for (const InputFile& in : inputs) {
    // Compares the stats, not the paths, so a second spelling of an input's path is caught too.
    if (same_file(*output_st, in.st)) {
      return Status::bad_input(output + ": the same file as the input " + in.path +
                               "; give another OUTPUT");
    }
  }
  return Status::ok();
}

Status check_replaceable(const std::string& output, const std::optional<struct stat>& output_st,
                         bool force) {
  if (!output_st || force || S_ISDIR(output_st->st_mode)) return Status::ok();
  const std::string refused = output + ": exists and is ";
  const char* const hint = "; give --force to replace it";
  // Comes before the open below, because opening a FIFO for reading can block until a writer
  // appears.
  if (!S_ISREG(output_st->st_mode)) {
    return Status::bad_input(refused + file_kind(output_st->st_mode) + hint);
  }
  if (output_st->st_size == 0) return Status::ok();
  FileReader file;
  std::string error;
  // A file that cannot be read cannot be shown to hold an archive, so it is refused as well.
  if (!file.open(output, &error)) {
    return Status::bad_input(error + " (it exists, and is replaced only when it holds an archive" +
                             hint + ")");
  }
  ArchiveLocation at;
  // Only whether an archive is found matters; its location is not used.
  if (locate_archive(file, &at, &error)) return Status::ok();
  return Status::bad_input(refused + "neither a self-extracting program nor an archive" + hint);
}

void add_named_input(const std::string* path, std::vector<InputFile>* inputs) {
  struct stat st {};
  // A path that cannot be statted is left out without an error; for a stub, write_program reports
  // it when it reads the file.
  if (path != nullptr && ::stat(path->c_str(), &st) == 0) inputs->push_back({*path, st});
}

Status write_program(const ParsedCommandLine& cl, const std::string& output,
                     const std::vector<uint8_t>& archive) {
  std::string fallback;
  if (Status s = choose_fallback(cl.value(opt_fallback), output, &fallback); !s.is_ok()) return s;
  const EmbeddedStub* built_in = nullptr;
  if (Status s = target_stub(cl, &built_in); !s.is_ok()) return s;
  std::vector<uint8_t> stub_file;
  // Only a view: stub_file is declared out here so that its bytes outlive the block that reads
  // them, until wrap_archive is done.
  std::span<const uint8_t> stub;
  std::string stub_name, error;
  if (built_in != nullptr) {
    stub = built_in->bytes;
    stub_name = std::string("built-in ") + built_in->target + " stub";
  }
  // target_stub yields nullptr only when --stub is given, so one of the two blocks sets the stub.
  if (const std::string* path = cl.value(opt_stub)) {
    struct stat st {};
    if (!read_file(*path, 0xFFFFFFFFu, "a program holds", &stub_file, &st, &error)) {
      return Status::bad_input("stub " + error);
    }
    stub = stub_file;
    stub_name = "stub " + *path;
  }
  std::vector<uint8_t> program;
  if (!wrap_archive(stub, archive, fallback, &program, &error)) {
    return Status::bad_input(stub_name + ": " + error);
  }
  // The first step that touches `output`; each failure above leaves an existing file as it was.
  // The mode makes the program executable.
  if (!write_file_atomic(output, program, 0755, &error)) return Status::bad_input(error);
  return Status::ok();
}

}  // namespace sfx
