// The member check behind `sfxbuild test`. The headers are walked as the
// stub's member loop walks them; each member's data is streamed from the
// file through its decoder, and the output goes to the CRC and the byte
// count only. As in the stub, method 3's run state carries over from one
// member to the next and the decoders' memory is zeroed once per archive.
#include "sfxbuild/archive_check.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "archive/archive_reader.h"
#include "sfxbuild/read_report.h"
#include "codecs/method_table.h"
#include "codecs/reference_driver.h"
#include "codecs/work_area.h"
#include "format/crc16.h"

namespace sfx {
namespace {

constexpr Handle handle = 0;

enum class Verdict : uint8_t { ok, damaged, not_supported, unreadable };

struct Result {
  Verdict verdict = Verdict::ok;
  std::string text = "OK";
  bool past_end = false;  // the data runs past the end of the file: nothing follows
};

Result damaged(std::string text) { return {Verdict::damaged, std::move(text), false}; }

// Zeroed memory on a 64-byte boundary, freed with its owner.
struct AlignedBlock {
  explicit AlignedBlock(size_t size)
      : data(static_cast<uint8_t*>(::operator new (size, std::align_val_t{64}))) {
    std::memset(data, 0, size);
  }
  ~AlignedBlock() { ::operator delete (data, std::align_val_t{64}); }
  AlignedBlock(const AlignedBlock&) = delete;
  AlignedBlock& operator=(const AlignedBlock&) = delete;
  uint8_t* data;
};

// One member's data from the file for the reference driver: chunks of
// check_chunk_size bytes, each call's output into the CRC and the count.
struct MemberIo {
  FileReader& file;
  uint64_t position;
  uint64_t left;
  uint32_t osize;
  uint16_t crc = 0;
  uint64_t produced = 0;
  bool oversized = false;
  int read_errno = 0;

  InputChunk fill(uint8_t* buf, uint16_t capacity) {
    const size_t want = left < capacity ? static_cast<size_t>(left) : capacity;
    const ssize_t n = file.read_at(position, buf, want);
    if (n < 0) {
      read_errno = errno;
      return {0, false, true};
    }
    position += static_cast<uint64_t>(n);
    left -= static_cast<uint64_t>(n);
    return {static_cast<uint16_t>(n), left == 0 || n == 0, false};
  }
  uint16_t out_space() { return check_out_space; }
  // Output beyond osize is damage: the member stops there, as in the stub.
  bool sink(const uint8_t* data, uint16_t count) {
    if (produced + count > osize) {
      oversized = true;
      return false;
    }
    crc = crc16_update(crc, count, data);
    produced += count;
    return true;
  }
};

class Checker {
 public:
  explicit Checker(FileReader& file)
      : file_(file),
        work_(work_area_bytes),
        fast_(fast_area_bytes),
        in_(new uint8_t[check_chunk_size]),
        out_(new uint8_t[check_out_space]) {}

  Result check(const MemberHeader& h, uint32_t data_at);

 private:
  Result decode(const StorageMethod& entry, uint8_t setup_byte, MemberIo& io);
  Result unreadable(int err) const {
    return {Verdict::unreadable, std::string("read error: ") + std::strerror(err), false};
  }

  FileReader& file_;
  AlignedBlock work_;
  AlignedBlock fast_;
  RunExpander rle_{};
  std::unique_ptr<uint8_t[]> in_;
  std::unique_ptr<uint8_t[]> out_;
};

Result Checker::check(const MemberHeader& h, uint32_t data_at) {
  const StorageMethod* entry = find_storage_method(h.method());
  if (entry == nullptr) {
    return {Verdict::not_supported, "method " + std::to_string(h.method()) + " not supported",
            false};
  }
  uint64_t position = data_at;
  uint64_t csize = h.csize();
  if (position + csize > file_.size()) {
    return {Verdict::damaged, "data runs past the end of the file", true};
  }
  uint8_t setup_byte = 0;
  if (entry->setup_limit != 0) {
    if (csize == 0) return damaged("no set-up byte");
    if (file_.read_at(position, &setup_byte, 1) != 1) return unreadable(errno);
    if (setup_byte > entry->setup_limit) {
      return damaged("packed with too many bits (" + std::to_string(setup_byte) + ")");
    }
    ++position;
    --csize;
  }
  MemberIo io{file_, position, csize, h.osize()};
  Result r = decode(*entry, setup_byte, io);
  if (r.verdict != Verdict::ok) return r;
  if (io.oversized) {
    return damaged("size mismatch (decodes to more than " + std::to_string(h.osize()) + " bytes)");
  }
  if (io.crc != h.crc()) return damaged("CRC mismatch");
  if (io.produced != h.osize()) {
    return damaged("size mismatch (decodes to " + std::to_string(io.produced) + " bytes, not " +
                   std::to_string(h.osize()) + ")");
  }
  return r;
}

Result Checker::decode(const StorageMethod& entry, uint8_t setup_byte, MemberIo& io) {
  const DecoderContext context{work_.data, &rle_, fast_.data};
  if (entry.decode == nullptr) {  // stored: the data is its own output
    while (io.left != 0 && !io.oversized) {
      const InputChunk chunk = io.fill(in_.get(), check_chunk_size);
      if (chunk.failed) return unreadable(io.read_errno);
      if (chunk.count == 0) break;
      io.sink(in_.get(), chunk.count);
    }
    return {};
  }
  if (entry.init != nullptr) entry.init(context, setup_byte);
  const auto call = [&](const uint8_t* input, uint16_t& in_count, uint8_t* output,
                        uint16_t& out_count, uint8_t final) {
    return entry.decode(context, input, in_count, output, out_count, final);
  };
  ReferenceDriver driver(call, io, std::span<uint8_t>(in_.get(), check_chunk_size),
                         std::span<uint8_t>(out_.get(), check_out_space));
  const DriveStatus status = driver.run();
  switch (status) {
    case DriveStatus::done:
    case DriveStatus::sink_stopped: return {};  // the size check tells
    case DriveStatus::source_failed: return unreadable(io.read_errno);
    case DriveStatus::no_progress:
      // The stub ends a member whose decoder is idle at the end of its
      // input, and lets the CRC decide.
      if (driver.outcome().last_call.final != 0) return {};
      [[fallthrough]];
    default: return damaged(std::string("decoder fault: ") + drive_status_text(status));
  }
}

// "3 members: all OK", or the OK count and each kind of trouble met.
std::string summary(const unsigned (&counts)[4], unsigned members, const ReadReport& report) {
  std::string s = std::to_string(members) + (members == 1 ? " member: " : " members: ");
  if (members == counts[0] && !report.damage_seen()) return s + "all OK";
  s += std::to_string(counts[0]) + " OK";
  const char* const kinds[] = {nullptr, " damaged", " not supported", " unreadable"};
  for (int k = 1; k < 4; ++k) {
    if (counts[k] != 0) s += ", " + std::to_string(counts[k]) + kinds[k];
  }
  const unsigned bad = report.bad_headers(), errors = report.read_errors();
  if (bad != 0) s += ", " + std::to_string(bad) + (bad == 1 ? " bad header" : " bad headers");
  if (errors != 0)
    s += ", " + std::to_string(errors) + (errors == 1 ? " read error" : " read errors");
  return s;
}

}  // namespace

int check_archive(FileReader& file, const ArchiveLocation& at) {
  ReadReport report(file.path());
  ArchiveReader reader(file, report);
  Checker checker(file);
  const TextView view = text_view_of(STDOUT_FILENO);
  unsigned counts[4] = {};
  unsigned members = 0;
  uint32_t next = at.offset;
  for (;;) {
    file.seek_set(handle, next);
    if (!read_member_header(reader, handle)) break;
    const MemberHeader& h = reader.current_header;
    const uint32_t data_at = file.seek_forward(handle, 0).value;
    next = add_saturated(data_at, h.csize());
    const Result r = checker.check(h, data_at);
    const size_t length = h.name_length();
    const std::string name(reinterpret_cast<const char*>(h.name()), length);
    std::printf("%s%*s  %s\n", shown(name, view).c_str(),
                static_cast<int>(12 - std::min<size_t>(length, 12)), "", r.text.c_str());
    ++members;
    ++counts[static_cast<int>(r.verdict)];
    if (r.past_end) break;
  }
  std::printf("%s\n", summary(counts, members, report).c_str());
  std::fflush(stdout);
  return counts[0] == members && !report.damage_seen() ? 0 : 1;
}

}  // namespace sfx
