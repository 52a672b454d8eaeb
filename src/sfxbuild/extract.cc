// The stub's run inside sfxbuild. The only steps of its own are those the
// stub leaves to whoever starts it: the command line, the program file and
// the archive's offset, and a destination directory that exists.
#include "sfxbuild/extract.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "format/stub_image.h"
#include "platform/posix/posix_platform.h"
#include "stub/stub.h"

namespace sfx {
namespace {

// The stub's console and its command line take a word up to a blank, a
// control character or a CR.
bool fits_a_word(const std::string& text) {
  for (const unsigned char c : text) {
    if (c <= 0x20) return false;
  }
  return !text.empty();
}

// Makes the destination and its parents as the stub will name it: a
// backslash there separates directories too.
Status make_destination(const std::string& directory) {
  std::string host = directory;
  for (char& c : host) {
    if (c == '\\') c = '/';
  }
  std::error_code ec;
  std::filesystem::create_directories(host, ec);
  if (std::filesystem::is_directory(host)) return Status::ok();
  const std::string why = std::filesystem::exists(host) ? "exists and is not a directory"
                                                        : "cannot be made: " + ec.message();
  return Status::bad_input(directory + ": " + why);
}

}  // namespace

std::string destination_word(const std::string& directory) {
  if (directory == "-h" || directory == "--help") return "./" + directory;
  std::string word = directory;
  if (!word.empty() && word[0] == '/') {
    for (char& c : word) {
      if (c == '/') c = '\\';
    }
  }
  // A colon ends a DOS drive and takes no backslash behind it; here it is
  // part of the directory's name.
  if (!word.empty() && word.back() == ':') word += '\\';
  return word;
}

Status extract_archive(FileReader& file, const ArchiveLocation& at, const ExtractOptions& options) {
  std::string word;
  if (options.directory != nullptr) {
    if (!fits_a_word(*options.directory)) {
      return Status::bad_input("'" + *options.directory +
                               "': a destination cannot be empty or hold blanks or control "
                               "characters (the program's command line splits words there)");
    }
    word = destination_word(*options.directory);
  }
  // The stub opens its program file by name; a name it would misread (a
  // backslash is a separator to it) or cannot hold is replaced by the
  // descriptor's own.
  std::string own = file.path();
  if (own.find('\\') != std::string::npos || own.size() >= PosixPlatform::path_capacity)
    own = "/proc/self/fd/" + std::to_string(file.fd());

  std::vector<const char*> words;
  if (options.overwrite_all) words.push_back("/W");
  if (options.directory != nullptr) words.push_back(word.c_str());
  std::fflush(stdout);
  PosixPlatform host(own.c_str(), static_cast<int>(words.size()), words.data());
  if (options.answer_no) host.answer_keys('n');
  if (options.sync) host.sync_at_end();
  Stub stub(host);
  stub.config.archive_offset = at.offset;
  std::strcpy(stub.config.fallback_name, default_fallback_name);
  // The stub refuses a destination too long for it before anything is
  // opened: then nothing is made either.
  parse_command_line(stub);
  if (options.directory != nullptr && !stub.dest_too_long) {
    Status made = make_destination(*options.directory);
    if (!made.is_ok()) return made;
  }
  const uint8_t status = stub_entry(stub);
  host.flush_console();
  return Status::exit_with(status);
}

}  // namespace sfx
