// An archive file in memory whose reads fail from a given byte on, for the
// tests of the tools' reading: the finder, the member check and the
// buffered source.
#ifndef SFX_TESTS_ARCHIVE_FAILING_FILE_H_
#define SFX_TESTS_ARCHIVE_FAILING_FILE_H_

#include <cstdint>
#include <vector>

#include "archive/archive_file.h"

namespace sfx::testing {

class FailingFile final : public ArchiveFile {
 public:
  static constexpr uint16_t code = 31;
  static constexpr const char* reason = "the disk said no";

  // Every read that reaches byte `fail_from` fails.
  FailingFile(const std::vector<uint8_t>& data, uint64_t fail_from)
      : data_(data), fail_from_(fail_from) {}

  uint64_t size() const override { return data_.size(); }
  int64_t read_at(uint64_t position, uint8_t* out, size_t count) override {
    ++reads;
    if (position + count > fail_from_) return -1;
    return MemoryFile(data_).read_at(position, out, count);
  }
  ReadFailure last_failure() const override { return {code, reason}; }

  int reads = 0;

 private:
  const std::vector<uint8_t>& data_;
  uint64_t fail_from_;
};

}  // namespace sfx::testing

#endif  // SFX_TESTS_ARCHIVE_FAILING_FILE_H_
