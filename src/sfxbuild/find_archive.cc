// find_archive: the offset checked or the finder run over the file, with a
// watch on its reads, so that a read error is told from a file without an
// archive.
#include "sfxbuild/find_archive.h"

namespace sfx {
namespace {

// The file as the finder reads it, noting a failed read.
class WatchedFile final : public ArchiveFile {
 public:
  explicit WatchedFile(ArchiveFile& file) : file_(file) {}

  bool read_failed() const { return read_failed_; }

  uint64_t size() const override { return file_.size(); }
  int64_t read_at(uint64_t position, uint8_t* out, size_t count) override {
    const int64_t n = file_.read_at(position, out, count);
    if (n < 0) read_failed_ = true;
    return n;
  }
  ReadFailure last_failure() const override { return file_.last_failure(); }

 private:
  ArchiveFile& file_;
  bool read_failed_ = false;
};

}  // namespace

Status find_archive(ArchiveFile& file, const std::string& path, std::optional<uint32_t> offset,
                    int read_error_status, ArchiveLocation* at) {
  if (offset) {
    if (*offset >= file.size()) {
      return Status::bad_input(path + ": --offset " + std::to_string(*offset) +
                               " lies at or beyond the end of the file (" +
                               std::to_string(file.size()) + " bytes)");
    }
    *at = {*offset, FoundBy::given};
    return Status::ok();
  }
  WatchedFile watched(file);
  std::string why;
  if (locate_archive(watched, at, &why)) return Status::ok();
  Status failed = Status::bad_input(path + ": " + why);
  if (watched.read_failed()) return Status::failed(read_error_status, failed.message());
  return failed;
}

}  // namespace sfx
