// A file that list, test and extract read: the archive readers' FileSource
// over its descriptor, with a read buffer of its own so that the readers'
// byte-by-byte scans over damage cost no system call per byte, and
// positioned reads for the archive finder and the member check. Nothing is
// ever read whole into memory.
#ifndef SFX_SFXBUILD_FILE_READER_H_
#define SFX_SFXBUILD_FILE_READER_H_

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace sfx {

class FileReader final : public FileSource {
 public:
  static constexpr size_t buffer_size = 65536;

  FileReader() = default;
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // Opens the regular file at `path` (anything else is refused before it is
  // opened); false with *error set ("PATH: reason") on failure.
  bool open(const std::string& path, std::string* error);

  const std::string& path() const { return path_; }
  int fd() const { return fd_; }
  // The size when it was opened.
  uint64_t size() const { return size_; }

  // Up to `count` bytes at `position`, fewer only at the end of the file;
  // -1 on a read error, with errno set. Does not move the FileSource position.
  ssize_t read_at(uint64_t position, uint8_t* out, size_t count);

  // The FileSource calls: every handle reads the file at one position.
  DosResult read(Handle handle, uint8_t* buffer, uint16_t count) override;
  DosResult seek_set(Handle handle, uint32_t position) override;
  DosResult seek_forward(Handle handle, uint32_t offset) override;

 private:
  std::string path_;
  int fd_ = -1;
  uint64_t size_ = 0;
  uint64_t position_ = 0;  // may pass 0xFFFFFFFF by reads, as a descriptor's does
  // The bytes from buffer_start_ on, buffer_fill_ of them.
  std::unique_ptr<uint8_t[]> buffer_;
  uint64_t buffer_start_ = 0;
  size_t buffer_fill_ = 0;
};

}  // namespace sfx

#endif  // SFX_SFXBUILD_FILE_READER_H_
