// Lists an archive through the stub's readers in two walks, as the stub
// reads it: the member headers quietly to the end marker and then the
// extended records behind it, which gives the comments; then the headers
// again, each member printed as it is read, with the damage reported. Only
// the comments are kept, so the memory needed does not grow with the
// archive.
#include "sfxbuild/archive_list.h"

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "archive/archive_reader.h"
#include "format/methods.h"
#include "sfxbuild/read_report.h"

namespace sfx {
namespace {

constexpr Handle handle = 0;  // the reader keeps one position for every handle

// The comments behind the end marker, by index; the first for an index counts.
std::map<uint16_t, std::string> read_comments(FileReader& file, ReadReport& report,
                                              uint32_t start) {
  ArchiveReader reader(file, report);
  reader.scan_quiet = 1;
  file.seek_set(handle, start);
  while (read_member_header(reader, handle)) file.seek_set(handle, member_end_position(reader));

  std::map<uint16_t, std::string> comments;
  uint8_t chunk[4096];
  reader.in_buf = chunk;
  reader.in_buf_size = sizeof chunk;
  reader.record_stream = handle;
  file.seek_set(handle, add_saturated(reader.header_pos, 1));  // behind the end marker
  while (read_ext_record(reader)) {
    const uint16_t index = reader.current_record.index();
    show_comment_text(reader);  // after a read error, the text read so far
    comments.emplace(index, report.take_comment());
  }
  return comments;
}

}  // namespace

std::string method_label(uint8_t method) {
  const char* name = method_name(method);
  return std::to_string(method) + " " + (name != nullptr ? name : "unknown");
}

int list_archive(FileReader& file, const ArchiveLocation& at) {
  ReadReport report(file.path());
  const std::map<uint16_t, std::string> comments = read_comments(file, report, at.offset);

  const TextView view = text_view_of(STDOUT_FILENO);
  std::printf("Archive at offset %u (%s)\n", at.offset, found_by_text(at.found_by));
  if (auto c = comments.find(0); c != comments.end())
    std::printf("Archive comment: %s\n", shown(c->second, view).c_str());
  std::printf("%-13s %-13s %10s %10s  %-10s %-8s  %s\n", "Name", "Method", "Size", "Packed", "Date",
              "Time", "CRC");

  ArchiveReader reader(file, report);
  file.seek_set(handle, at.offset);
  uint64_t members = 0, total = 0, packed = 0;
  while (read_member_header(reader, handle)) {
    const MemberHeader& h = reader.current_header;
    const std::string name(reinterpret_cast<const char*>(h.name()), h.name_length());
    const uint16_t date = h.date(), time = h.time();
    std::printf("%-13s %-13s %10u %10u  %04u-%02u-%02u %02u:%02u:%02u  %04X\n",
                shown(name, view).c_str(), method_label(h.method()).c_str(), h.osize(), h.csize(),
                1980u + (date >> 9), (date >> 5) & 15u, date & 31u, time >> 11, (time >> 5) & 63u,
                (time & 31u) * 2, h.crc());
    ++members;
    if (auto c = comments.find(static_cast<uint16_t>(members)); c != comments.end())
      std::printf("  Comment: %s\n", shown(c->second, view).c_str());
    total += h.osize();
    packed += h.csize();
    file.seek_set(handle, member_end_position(reader));
  }
  std::printf("%llu member%s, %llu bytes, %llu packed\n", static_cast<unsigned long long>(members),
              members == 1 ? "" : "s", static_cast<unsigned long long>(total),
              static_cast<unsigned long long>(packed));
  return report.damage_seen() ? 1 : 0;
}

}  // namespace sfx
