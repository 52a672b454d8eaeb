// The outputs of `create` and `wrap`: refused when they are an input, and
// the program written whole or not at all (host_files.h).
#include "sfxbuild/outputs.h"

#include <span>

#include "sfxbuild/archive_writer.h"
#include "sfxbuild/embedded_stubs.h"
#include "sfxbuild/options.h"

namespace sfx {

std::optional<struct stat> existing_file(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

Status check_output(const std::string& output, const std::optional<struct stat>& output_st,
                    const std::vector<InputFile>& inputs) {
  if (!output_st) return Status::ok();
  for (const InputFile& in : inputs) {
    if (same_file(*output_st, in.st)) {
      return Status::bad_input(output + ": the same file as the input " + in.path +
                               "; give another OUTPUT");
    }
  }
  return Status::ok();
}

void add_named_input(const std::string* path, std::vector<InputFile>* inputs) {
  struct stat st {};
  if (path != nullptr && ::stat(path->c_str(), &st) == 0) inputs->push_back({*path, st});
}

Status write_program(const ParsedCommandLine& cl, const std::string& output,
                     const std::vector<uint8_t>& archive) {
  std::string fallback;
  if (Status s = choose_fallback(cl.value(opt_fallback), output, &fallback); !s.is_ok()) return s;
  const EmbeddedStub* built_in = nullptr;
  if (Status s = target_stub(cl, &built_in); !s.is_ok()) return s;
  std::vector<uint8_t> stub_file;
  std::span<const uint8_t> stub;
  std::string stub_name, error;
  if (built_in != nullptr) {
    stub = built_in->bytes;
    stub_name = std::string("built-in ") + built_in->target + " stub";
  }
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
  if (!write_file_atomic(output, program, 0755, &error)) return Status::bad_input(error);
  return Status::ok();
}

}  // namespace sfx
