// `sfxbuild wrap ARCHIVE -o OUTPUT`: the stub put in front of a raw archive
// made elsewhere, once the file is seen to start as one.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "format/member_header.h"
#include "sfxbuild/commands.h"
#include "sfxbuild/host_files.h"
#include "sfxbuild/options.h"
#include "sfxbuild/outputs.h"

namespace sfx {

Status run_wrap(const ParsedCommandLine& cl) {
  if (cl.operands.size() != 1) return Status::usage("wrap needs exactly one ARCHIVE");
  const std::string* output = cl.value(opt_output);
  if (output == nullptr) return Status::usage("wrap needs -o OUTPUT");
  if (Status s = target_stub(cl, nullptr); !s.is_ok()) return s;
  const std::string& archive_path = cl.operands[0];
  std::vector<InputFile> inputs;
  add_named_input(&archive_path, &inputs);
  add_named_input(cl.value(opt_stub), &inputs);
  const std::optional<struct stat> output_st = existing_file(*output);
  if (Status s = check_output(*output, output_st, inputs); !s.is_ok()) return s;
  if (Status s = check_replaceable(*output, output_st, cl.has(opt_force)); !s.is_ok()) return s;
  std::vector<uint8_t> archive;
  struct stat st {};
  std::string error;
  if (!read_file(archive_path, 0xFFFFFFFFu, "an archive holds", &archive, &st, &error)) {
    return Status::bad_input(error);
  }
  // A raw archive starts with a member header or the end marker.
  if (archive.size() < 2 || !header_starts(archive[0], archive[1])) {
    return Status::bad_input(archive_path + ": not a raw archive (no member header at its start)");
  }
  return write_program(cl, *output, archive);
}

}  // namespace sfx
