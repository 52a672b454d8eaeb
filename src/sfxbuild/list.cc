// The listing: the comments first, from the archive walks of archive/
// (archive_walk.h), then each member printed as the second walk reads its
// header, with the damage reported on standard error as it is met. Only
// the comments are kept, so the memory needed does not grow with the
// archive.
#include "sfxbuild/list.h"

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "archive/archive_walk.h"
#include "archive/buffered_source.h"
#include "format/methods.h"
#include "sfxbuild/read_report.h"

namespace sfx {

std::string method_label(uint8_t method) {
  const char* name = method_name(method);
  return std::to_string(method) + " " + (name != nullptr ? name : "unknown");
}

Status list_archive(FileReader& input, const ArchiveLocation& at) {
  ReadReport report(input.path());
  BufferedSource file(input);
  const std::map<uint16_t, std::string> comments = read_comments(file, report, at.offset);

  const TextView view = text_view_of(STDOUT_FILENO);
  std::printf("Archive at offset %u (%s)\n", at.offset, found_by_text(at.found_by));
  if (auto c = comments.find(0); c != comments.end())
    std::printf("Archive comment: %s\n", shown(c->second, view).c_str());
  std::printf("%-13s %-13s %10s %10s  %-10s %-8s  %s\n", "Name", "Method", "Size", "Packed", "Date",
              "Time", "CRC");

  MemberWalk walk(file, report, at.offset);
  uint64_t members = 0, total = 0, packed = 0;
  while (walk.next()) {
    const MemberHeader& h = walk.header();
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
  }
  std::printf("%llu member%s, %llu bytes, %llu packed\n", static_cast<unsigned long long>(members),
              members == 1 ? "" : "s", static_cast<unsigned long long>(total),
              static_cast<unsigned long long>(packed));
  return Status::exit_with(report.damage_seen() ? Status::exit_bad_input : Status::exit_ok);
}

}  // namespace sfx
