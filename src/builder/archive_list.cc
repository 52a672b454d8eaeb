// Lists an archive through the stub's readers, run over the file's bytes in
// memory: the walk over the member headers, then the extended records. The
// readers' damage reports go to standard error as they come.
#include "builder/archive_list.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_reader.h"
#include "builder/archive_writer.h"
#include "decoders/method_table.h"
#include "frame/stub_image.h"
#include "platform/posix_platform.h"

namespace sfx {
namespace {

// The file being listed, read through the readers' FileSource calls. It is
// the one open file: every handle reads it at one position.
class MemorySource final : public FileSource {
 public:
  explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  DosResult read(Handle /*handle*/, uint8_t* buffer, uint16_t count) override {
    DosResult r;
    if (position_ < bytes_.size()) {
      r.value = static_cast<uint32_t>(std::min<size_t>(count, bytes_.size() - position_));
      std::memcpy(buffer, bytes_.data() + position_, r.value);
      position_ += r.value;
    }
    return r;
  }
  DosResult seek_set(Handle /*handle*/, uint32_t position) override {
    position_ = position;
    return {position_, 0};
  }
  DosResult seek_forward(Handle /*handle*/, uint32_t offset) override {
    position_ = add_saturated(position_, offset);
    return {position_, 0};
  }

 private:
  std::span<const uint8_t> bytes_;
  uint32_t position_ = 0;
};

// The readers' reports for the listing: damage as warnings on standard
// error, comment text kept for the listing to take.
class ListingReport final : public ArchiveReport {
 public:
  explicit ListingReport(const char* path) : path_(path) {}

  // The text of the comment shown last; empties the report's copy.
  std::string take_comment() { return std::exchange(comment_, {}); }

  void bad_header() override {
    std::fprintf(stderr, "sfxbuild: %s: warning: bad archive header\n", path_);
  }
  void skipped(uint32_t count) override {
    std::fprintf(stderr, "sfxbuild: %s: warning: skipped %u bytes\n", path_, count);
  }
  void read_error(uint16_t code) override {
    std::fprintf(stderr, "sfxbuild: %s: read error (DOS error %u)\n", path_, code);
  }
  void comment_text(const uint8_t* text, uint16_t count) override {
    comment_.append(reinterpret_cast<const char*>(text), count);
  }
  void comment_end() override {}  // the text is whole: take_comment hands it over

 private:
  const char* path_;
  std::string comment_;
};

struct Listed {
  std::string name;
  uint8_t method;
  uint32_t csize;
  uint32_t osize;
  uint16_t date;
  uint16_t time;
  uint16_t crc;
};

// Archive text as the stub's console shows it: unchanged into a pipe or a
// file, unable to drive a terminal.
std::string shown(const std::string& text, TextView view) {
  std::string out;
  for (const unsigned char c : text) {
    uint8_t bytes[3];
    out.append(reinterpret_cast<const char*>(bytes), show_text_byte(c, view, bytes));
  }
  return out;
}

}  // namespace

std::optional<uint32_t> archive_start(std::span<const uint8_t> file, std::string* error) {
  size_t count = 0;
  const std::optional<size_t> block = find_stub_config(file, &count);
  if (count == 0) return 0;
  if (!block) {
    *error = "the stub signature occurs more than once";
    return std::nullopt;
  }
  const uint32_t offset = load_le32(file.data() + *block + stub_image_offset_field);
  if (offset == 0) {
    *error = "a stub without an archive";
    return std::nullopt;
  }
  return offset;
}

const char* method_name(uint8_t method) {
  const StorageMethod* m = find_storage_method(method);
  return m != nullptr ? m->name : "unknown";
}

int list_archive(const char* path, std::span<const uint8_t> file) {
  std::string error;
  const std::optional<uint32_t> start = archive_start(file, &error);
  if (!start) {
    std::fprintf(stderr, "sfxbuild: %s: %s\n", path, error.c_str());
    return 1;
  }

  MemorySource source(file);
  ListingReport report(path);
  ArchiveReader reader(source, report);
  const Handle handle = 0;

  // The members, as the scan pass walks them (damage is reported).
  std::vector<Listed> members;
  source.seek_set(handle, *start);
  while (read_member_header(reader, handle)) {
    const MemberHeader& h = reader.current_header;
    members.push_back({std::string(reinterpret_cast<const char*>(h.name()), h.name_length()),
                       h.method(), h.csize(), h.osize(), h.date(), h.time(), h.crc()});
    source.seek_set(handle, member_end_position(reader));
  }

  // The comments behind the end marker, by index; the first for an index counts.
  std::map<uint16_t, std::string> comments;
  uint8_t chunk[4096];
  reader.in_buf = chunk;
  reader.in_buf_size = sizeof chunk;
  reader.record_stream = handle;
  source.seek_set(handle, add_saturated(reader.header_pos, 1));  // behind the end marker
  while (read_ext_record(reader)) {
    const uint16_t index = reader.current_record.index();
    show_comment_text(reader);  // after a read error, the text read so far
    comments.emplace(index, report.take_comment());
  }

  const TextView view = text_view_of(STDOUT_FILENO);
  if (auto c = comments.find(0); c != comments.end())
    std::printf("Archive comment: %s\n", shown(c->second, view).c_str());
  std::printf("%-13s %-10s %10s %10s  %-10s %-8s  %s\n", "Name", "Method", "Size", "Packed", "Date",
              "Time", "CRC");
  uint64_t total = 0;
  uint64_t packed = 0;
  for (size_t i = 0; i < members.size(); ++i) {
    const Listed& m = members[i];
    std::printf("%-13s %-10s %10u %10u  %04u-%02u-%02u %02u:%02u:%02u  %04X\n",
                shown(m.name, view).c_str(), method_name(m.method), m.osize, m.csize,
                1980u + (m.date >> 9), (m.date >> 5) & 15u, m.date & 31u, m.time >> 11,
                (m.time >> 5) & 63u, (m.time & 31u) * 2, m.crc);
    if (auto c = comments.find(static_cast<uint16_t>(i + 1)); c != comments.end())
      std::printf("  Comment: %s\n", shown(c->second, view).c_str());
    total += m.osize;
    packed += m.csize;
  }
  std::printf("%zu member%s, %llu bytes, %llu packed\n", members.size(),
              members.size() == 1 ? "" : "s", static_cast<unsigned long long>(total),
              static_cast<unsigned long long>(packed));
  return 0;
}

}  // namespace sfx
