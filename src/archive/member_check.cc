// The member check over a file: the step's source is positioned reads of
// the member's data, its sink a buffer that every decoder call may fill
// whole and that is never written anywhere.
#include "archive/member_check.h"

#include <cstring>
#include <new>

#include "codecs/method_table.h"
#include "codecs/work_area.h"

namespace sfx {
namespace {

constexpr std::align_val_t block_alignment{64};

// Zeroed memory on a 64-byte boundary.
uint8_t* zeroed_block(size_t size) {
  auto* p = static_cast<uint8_t*>(::operator new(size, block_alignment));
  std::memset(p, 0, size);
  return p;
}

struct FileIo {
  ArchiveFile& file;
  uint64_t position;
  uint8_t* out_buf;

  DosResult read(uint8_t* buffer, uint16_t count) {
    const int64_t n = file.read_at(position, buffer, count);
    if (n < 0) return {0, file.last_failure().code};
    position += static_cast<uint64_t>(n);
    return {static_cast<uint32_t>(n), 0};
  }
  uint16_t put_stored(const uint8_t* /*data*/, uint16_t /*count*/) { return 0; }
  uint8_t* out_space(uint16_t& count, uint16_t& /*error*/) {
    count = decoder_output_max;
    return out_buf;
  }
  void took(uint16_t /*count*/) {}
  void progress(uint32_t /*done*/) {}
};

}  // namespace

MemberChecker::MemberChecker(ArchiveFile& file)
    : file_(file),
      work_(zeroed_block(work_area_bytes)),
      fast_(zeroed_block(fast_area_bytes)),
      in_(new uint8_t[chunk_size]),
      out_(new uint8_t[decoder_output_max]) {}

MemberChecker::~MemberChecker() {
  ::operator delete(work_, block_alignment);
  ::operator delete(fast_, block_alignment);
}

MemberCheck MemberChecker::check(const MemberHeader& header, uint64_t data_at) {
  const StorageMethod* entry = find_storage_method(header.method());
  if (entry == nullptr) return {{MemberVerdict::not_supported}};
  if (data_at + header.csize() > file_.size()) return {{MemberVerdict::past_end}};
  FileIo io{file_, data_at, out_.get()};
  const MemberStep step{.method = *entry,
                        .context = {work_, &rle_, fast_},
                        .csize = header.csize(),
                        .osize = header.osize(),
                        .crc = header.crc(),
                        .in_buf = in_.get(),
                        .in_buf_size = chunk_size};
  MemberCheck c{run_member_step(step, io)};
  if (c.outcome.verdict == MemberVerdict::read_failed) c.read_failure = file_.last_failure().reason;
  return c;
}

}  // namespace sfx
