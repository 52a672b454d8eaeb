// Lists an archive through the stub's readers on the POSIX host: the quiet
// walk over member headers of the scan pass, then the extended records.
#include "builder/archive_list.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "archive/ext_records.h"
#include "archive/member_header.h"
#include "builder/archive_writer.h"
#include "frame/stub.h"
#include "frame/stub_image.h"
#include "platform/posix_platform.h"

namespace sfx {
namespace {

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
  switch (method) {
    case 2: return "stored";
    case 3: return "run-length";
    case 8: return "lzw+rle";
    case 9: return "lzw";
    case 10: return "dictionary";
    case 11: return "history";
    default: return "unknown";
  }
}

int list_archive(const char* path, std::span<const uint8_t> file) {
  std::string error;
  const std::optional<uint32_t> start = archive_start(file, &error);
  if (!start) {
    std::fprintf(stderr, "sfxbuild: %s: %s\n", path, error.c_str());
    return 1;
  }

  PosixPlatform host(0, nullptr);
  Stub stub(host);
  const DosResult opened = host.open_read(path);
  if (!opened.ok()) {
    std::fprintf(stderr, "sfxbuild: cannot open %s\n", path);
    return 1;
  }
  const Handle handle = static_cast<Handle>(opened.value);

  // The members, as the scan pass walks them (damage is reported).
  std::vector<Listed> members;
  host.seek_set(handle, *start);
  while (read_member_header(stub, handle)) {
    const MemberHeader& h = stub.current_header;
    members.push_back({std::string(reinterpret_cast<const char*>(h.name()), h.name_length()),
                       h.method(), h.csize(), h.osize(), h.date(), h.time(), h.crc()});
    host.seek_set(handle, member_end_position(stub));
  }

  // The comments behind the end marker, by index.
  std::map<uint16_t, std::string> comments;
  host.seek_set(handle, add_saturated(stub.header_pos, 1));  // behind the end marker
  stub.record_stream = handle;
  while (read_ext_record(stub)) {
    std::string text;
    uint32_t left = stub.current_record.length();
    uint8_t chunk[4096];
    while (left > 0) {
      const uint16_t want = static_cast<uint16_t>(std::min<uint32_t>(left, sizeof chunk));
      const DosResult r = host.read(handle, chunk, want);
      if (!r.ok() || r.value == 0) break;
      text.append(reinterpret_cast<const char*>(chunk), r.value);
      left -= r.value;
    }
    comments.emplace(stub.current_record.index(), text);
  }
  host.close(handle);
  host.flush_console();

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
