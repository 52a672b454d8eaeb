// The file the tools read an archive from: its size and positioned reads,
// with the reason of a failed read kept for the message. The finder, the
// member check and the readers' buffered source (archive/buffered_source.h)
// read through it; sfxbuild's FileReader is the POSIX one, MemoryFile below
// serves the tests and the fuzz targets.
#ifndef SFX_ARCHIVE_ARCHIVE_FILE_H_
#define SFX_ARCHIVE_ARCHIVE_FILE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace sfx {

// What a failed read leaves behind.
struct ReadFailure {
  uint16_t code = 0;        // as a DOS error code, which the readers report
  const char* reason = "";  // for a message: "Input/output error"
};

class ArchiveFile {
 public:
  // The size when it was opened.
  virtual uint64_t size() const = 0;
  // Up to `count` bytes at `position`, fewer only at the end of the file:
  // the number read, or -1 on a read error, which last_failure() then tells.
  virtual int64_t read_at(uint64_t position, uint8_t* out, size_t count) = 0;
  virtual ReadFailure last_failure() const = 0;

 protected:
  ~ArchiveFile() = default;
};

// A file held in memory, which never fails.
class MemoryFile final : public ArchiveFile {
 public:
  explicit MemoryFile(std::span<const uint8_t> data) : data_(data) {}

  uint64_t size() const override { return data_.size(); }
  int64_t read_at(uint64_t position, uint8_t* out, size_t count) override {
    if (position >= data_.size()) return 0;
    const size_t n = count < data_.size() - position ? count : data_.size() - position;
    if (n != 0) std::memcpy(out, data_.data() + position, n);
    return static_cast<int64_t>(n);
  }
  ReadFailure last_failure() const override { return {}; }

 private:
  std::span<const uint8_t> data_;
};

}  // namespace sfx

#endif  // SFX_ARCHIVE_ARCHIVE_FILE_H_
