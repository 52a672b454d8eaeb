// The file that list, test and extract read, on a POSIX host: the archive
// tools' ArchiveFile (archive/archive_file.h) over a descriptor, with
// positioned reads and the host's reason for a failed one.
#ifndef SFX_SFXBUILD_FILE_READER_H_
#define SFX_SFXBUILD_FILE_READER_H_

#include <cstdint>
#include <string>

#include "archive/archive_file.h"

namespace sfx {

class FileReader final : public ArchiveFile {
 public:
  FileReader() = default;
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // Opens the regular file at `path` (anything else is refused before it is
  // opened); false with *error set ("PATH: reason") on failure.
  bool open(const std::string& path, std::string* error);

  const std::string& path() const { return path_; }
  int fd() const { return fd_; }

  uint64_t size() const override { return size_; }
  int64_t read_at(uint64_t position, uint8_t* out, size_t count) override;
  // The errno of the last failed read as a DOS code and as its strerror text.
  ReadFailure last_failure() const override;

 private:
  std::string path_;
  int fd_ = -1;
  uint64_t size_ = 0;
  int read_errno_ = 0;
};

}  // namespace sfx

#endif  // SFX_SFXBUILD_FILE_READER_H_
