// The archive readers' FileSource over an ArchiveFile, for the tools: every
// handle reads the file at one position, through a buffer of its own, so
// that the readers' byte-by-byte scans over damage cost no read of the file
// per byte. Nothing is ever read whole into memory.
#ifndef SFX_ARCHIVE_BUFFERED_SOURCE_H_
#define SFX_ARCHIVE_BUFFERED_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "archive/archive_file.h"
#include "platform/platform.h"

namespace sfx {

class BufferedSource final : public FileSource {
 public:
  static constexpr size_t buffer_size = 65536;

  explicit BufferedSource(ArchiveFile& file) : file_(file) {}

  DosResult read(Handle handle, uint8_t* buffer, uint16_t count) override;
  DosResult seek_set(Handle handle, uint32_t position) override;
  DosResult seek_forward(Handle handle, uint32_t offset) override;

 private:
  ArchiveFile& file_;
  uint64_t position_ = 0;  // may pass 0xFFFFFFFF by reads, as a descriptor's does
  // The bytes from buffer_start_ on, buffer_fill_ of them; made at the first read.
  std::unique_ptr<uint8_t[]> buffer_;
  uint64_t buffer_start_ = 0;
  size_t buffer_fill_ = 0;
};

}  // namespace sfx

#endif  // SFX_ARCHIVE_BUFFERED_SOURCE_H_
