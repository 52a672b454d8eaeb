// Files whose member header chain leads past 4 GiB, where the readers'
// 32-bit positions stop: a layout of a few pieces in a large file of zeros,
// held in memory for the readers' tests (FarFile) or written as a sparse
// file for the programs' (write_sparse).
#ifndef SFX_TESTS_FAR_POSITIONS_H_
#define SFX_TESTS_FAR_POSITIONS_H_

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_file.h"
#include "archive_fixture.h"

namespace sfx::testing {

struct Piece {
  uint64_t at;
  Bytes bytes;
};

struct FarLayout {
  uint64_t size = 0;
  std::vector<Piece> pieces;  // over a file of `fill` bytes
  uint64_t fill_from = UINT64_MAX;
  uint8_t fill = 0;  // the bytes from fill_from on that no piece covers; zeros before
};

// A member header of method 1 (which nothing extracts), whose data is csize
// bytes.
inline Bytes far_header(const std::string& name, uint32_t csize) {
  MemberSpec m;
  m.name = name;
  m.method = 1;
  m.csize = csize;
  return header_bytes(m);
}

// A.BIN at `base`, whose data reaches just over 2 GiB, then B.BIN, whose
// csize 0x7FFFFFFF leads the next header past 4 GiB; the file ends behind B.
inline constexpr uint32_t far_a_csize = 0x7FFFFFF0;
inline FarLayout chain_past_4gib(uint64_t base) {
  const uint64_t b_at = base + MemberHeader::size + far_a_csize;
  return {b_at + MemberHeader::size,
          {{base, far_header("A.BIN", far_a_csize)}, {b_at, far_header("B.BIN", 0x7FFFFFFF)}}};
}

// The same chain behind `stub` as a self-extracting program, its
// configuration block naming A.BIN's offset.
inline FarLayout program_past_4gib(const Bytes& stub) {
  FarLayout layout = chain_past_4gib(stub.size());
  Bytes program;
  std::string error;
  EXPECT_TRUE(wrap_archive(stub, layout.pieces[0].bytes, "P.EXE", &program, &error)) << error;
  EXPECT_EQ(program.size(), stub.size() + MemberHeader::size);
  layout.pieces[0] = {0, program};
  return layout;
}

// The console of the stub's run over either: neither member is extracted,
// and the header past 4 GiB ends the list with the warning.
inline const char far_console[] =
    "compression type 1 not supported.\r\n"
    "compression type 1 not supported.\r\n"
    "Warning!  Encountered bad archive header!\r\n";

// The layout's bytes, read on demand.
class FarFile final : public ArchiveFile {
 public:
  explicit FarFile(FarLayout layout) : layout_(std::move(layout)) {}

  uint64_t size() const override { return layout_.size; }
  int64_t read_at(uint64_t position, uint8_t* out, size_t count) override {
    ++reads;
    if (position >= layout_.size) return 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, layout_.size - position));
    const uint64_t end = position + n;
    std::memset(out, 0, n);
    if (end > layout_.fill_from) {
      const uint64_t from = std::max(position, layout_.fill_from);
      std::memset(out + (from - position), layout_.fill, static_cast<size_t>(end - from));
    }
    for (const Piece& p : layout_.pieces) {
      const uint64_t lo = std::max(position, p.at), hi = std::min(end, p.at + p.bytes.size());
      if (lo < hi) std::memcpy(out + (lo - position), p.bytes.data() + (lo - p.at), hi - lo);
    }
    return static_cast<int64_t>(n);
  }
  ReadFailure last_failure() const override { return {}; }

  uint64_t reads = 0;

 private:
  FarLayout layout_;
};

// Writes the layout as a sparse file (no fill). False, with *why, when the
// file system will not hold it sparse; the file is then removed.
inline bool write_sparse(const std::filesystem::path& path, const FarLayout& layout,
                         std::string* why) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0755);
  if (fd < 0) {
    *why = "cannot make " + path.string();
    return false;
  }
  bool ok = ::ftruncate(fd, static_cast<off_t>(layout.size)) == 0;
  struct stat st {};
  ok = ok && ::fstat(fd, &st) == 0 && st.st_blocks * 512 < (1 << 24);
  for (const Piece& p : layout.pieces)
    ok = ok && ::pwrite(fd, p.bytes.data(), p.bytes.size(), static_cast<off_t>(p.at)) ==
                   static_cast<ssize_t>(p.bytes.size());
  ::close(fd);
  if (!ok) {
    *why = "the file system in " + path.parent_path().string() +
           " does not hold a sparse file of " + std::to_string(layout.size) + " bytes";
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
  return ok;
}

}  // namespace sfx::testing

#endif  // SFX_TESTS_FAR_POSITIONS_H_
