// The listing: the comments and the members' folders first, from walks over
// the records behind the end marker, then each member printed as the member
// walk reads its header, with the damage reported on standard error as it
// is met. Only the comments and folders are kept, so the memory needed does
// not grow with the members' data.
#include "sfxbuild/list.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "archive/archive_walk.h"
#include "archive/buffered_source.h"
#include "format/methods.h"
#include "sfxbuild/member_folders.h"
#include "sfxbuild/read_report.h"
#include "sfxbuild/shown_text.h"

namespace sfx {
namespace {

constexpr size_t name_width = 13;  // the Name column, blanks after the name

}  // namespace

std::string method_label(uint8_t method) {
  const char* name = method_name(method);
  return std::to_string(method) + " " + (name != nullptr ? name : "unknown");
}

Status list_archive(FileReader& input, const ArchiveLocation& at) {
  ReadReport records(input.path(), ReadReport::Area::records);
  ReadReport members_report(input.path());
  BufferedSource file(input);
  const std::map<uint16_t, std::string> comments = read_comments(file, records, at.offset);
  const std::map<uint16_t, std::string> folders = read_member_folders(file, at.offset);
  const bool any_folder =
      std::any_of(folders.begin(), folders.end(), [](const auto& f) { return !f.second.empty(); });

  std::printf("Archive at offset %u (%s)\n", at.offset, found_by_text(at.found_by));
  if (auto c = comments.find(0); c != comments.end())
    std::printf("Archive comment: %s\n", locale_text(c->second).c_str());
  std::printf("%-13s %-13s %10s %10s  %-10s %-8s  %s%s\n", "Name", "Method", "Size", "Packed",
              "Date", "Time", "CRC", any_folder ? "   Folder" : "");

  MemberWalk walk(file, members_report, at.offset);
  uint64_t members = 0, total = 0, packed = 0;
  while (walk.next()) {
    const MemberHeader& h = walk.header();
    const size_t length = h.name_length();
    std::string name = locale_text({reinterpret_cast<const char*>(h.name()), length});
    name.append(name_width - std::min(length, name_width), ' ');
    ++members;
    const auto folder = folders.find(static_cast<uint16_t>(members));
    const std::string folder_text = folder != folders.end() && !folder->second.empty()
                                        ? "  " + locale_text(folder->second)
                                        : "";
    const uint16_t date = h.date(), time = h.time();
    std::printf("%s %-13s %10u %10u  %04u-%02u-%02u %02u:%02u:%02u  %04X%s\n", name.c_str(),
                method_label(h.method()).c_str(), h.osize(), h.csize(), 1980u + (date >> 9),
                (date >> 5) & 15u, date & 31u, time >> 11, (time >> 5) & 63u, (time & 31u) * 2,
                h.crc(), folder_text.c_str());
    if (auto c = comments.find(static_cast<uint16_t>(members)); c != comments.end())
      std::printf("  Comment: %s\n", locale_text(c->second).c_str());
    total += h.osize();
    packed += h.csize();
  }
  std::printf("%llu member%s, %llu bytes, %llu packed\n", static_cast<unsigned long long>(members),
              members == 1 ? "" : "s", static_cast<unsigned long long>(total),
              static_cast<unsigned long long>(packed));
  const bool damaged = members_report.damage_seen() || records.read_errors() != 0;
  return Status::exit_with(damaged ? Status::exit_bad_input : Status::exit_ok);
}

}  // namespace sfx
