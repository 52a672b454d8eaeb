// Builds raw archives and self-extracting programs in memory: DOS time
// stamps, the member headers with their data, the extended records
// behind the end marker, and the stub with its configuration block patched.
#include "sfxbuild/archive_writer.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "format/ext_record.h"
#include "format/member_header.h"
#include "format/stub_image.h"

namespace sfx {
namespace {

void append_record(std::vector<uint8_t>& out, uint8_t type, uint16_t index, std::string_view body) {
  ExtRecordHeader h{};
  h.set_marker(record_marker);
  h.set_type(type);
  h.set_index(index);
  h.set_length(static_cast<uint32_t>(body.size()));
  out.insert(out.end(), h.raw, h.raw + ExtRecordHeader::size);
  out.insert(out.end(), body.begin(), body.end());
}

}  // namespace

bool stamp_calendar(std::time_t t, const StampRule& rule, std::tm* tm) {
  if (rule.source_date_epoch) return gmtime_r(&t, tm) != nullptr;
  return localtime_r(&t, tm) != nullptr;
}

DosStamp dos_stamp_from_time(std::time_t t, const StampRule& rule) {
  constexpr DosStamp earliest{(0 << 9) | (1 << 5) | 1, 0, -1};
  constexpr DosStamp latest{(127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29, 1};
  if (rule.source_date_epoch) t = std::min(t, *rule.source_date_epoch);
  std::tm tm{};
  if (!stamp_calendar(t, rule, &tm)) return t < 0 ? earliest : latest;
  const long long year = static_cast<long long>(tm.tm_year) + 1900;
  if (year < 1980) return earliest;
  if (year > 2107) return latest;
  const int second = std::min(tm.tm_sec, 59);  // a leap second counts as :59
  DosStamp s;
  s.date = static_cast<uint16_t>((year - 1980) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
  s.time = static_cast<uint16_t>(tm.tm_hour << 11 | tm.tm_min << 5 | second / 2);
  return s;
}

bool build_archive(const ArchiveContents& contents, std::vector<uint8_t>* out, std::string* error) {
  const auto& members = contents.members;
  if (members.size() > max_members) {
    *error = "too many files: an archive holds at most " + std::to_string(max_members) + " members";
    return false;
  }
  std::set<std::string> names;
  uint64_t total = end_marker_size + end_record_size;
  if (contents.comment) total += ExtRecordHeader::size + contents.comment->size();
  for (const ArchiveMember& m : members) {
    std::string upper, why;
    if (!make_dos_name(m.name, &upper, &why) || upper != m.name) {
      *error = "member name '" + m.name + "' is not a valid upper-case 8.3 name";
      return false;
    }
    if (!names.insert(m.name).second) {
      *error = "two members are named " + m.name;
      return false;
    }
    if (m.method == 0 || m.method > highest_method) {
      *error = m.name + ": no such storage method " + std::to_string(m.method);
      return false;
    }
    if (m.osize > max_member_size) {
      *error = m.name + ": too large (" + std::to_string(m.osize) +
               " bytes; a member holds at most " + std::to_string(max_member_size) + ")";
      return false;
    }
    if (m.data.size() > max_stored_size) {
      *error = m.name + ": stored data too large (" + std::to_string(m.data.size()) + " bytes)";
      return false;
    }
    total += MemberHeader::size + m.data.size() + 2 * ExtRecordHeader::size + m.directory.size();
    if (m.comment) total += m.comment->size();
  }
  if (total > 0xFFFFFFFFu) {
    *error = "the archive would be larger than 4 GiB";
    return false;
  }

  std::vector<uint8_t>& a = *out;
  a.clear();
  a.reserve(static_cast<size_t>(total));
  for (const ArchiveMember& m : members) {
    MemberHeader h{};
    h.set_marker(header_marker);
    h.set_method(m.method);
    std::memcpy(h.mutable_name(), m.name.data(), m.name.size());  // NUL-padded
    h.set_csize(static_cast<uint32_t>(m.data.size()));
    h.set_date(m.date);
    h.set_time(m.time);
    h.set_crc(m.crc);
    h.set_osize(m.osize);
    a.insert(a.end(), h.raw, h.raw + MemberHeader::size);
    a.insert(a.end(), m.data.begin(), m.data.end());
  }
  a.push_back(header_marker);
  a.push_back(end_marker_method);

  // Comments in rising order of index, so that the stub reaches each at its
  // slot; then the directory records, which the stub passes over.
  if (contents.comment) append_record(a, record_comment, 0, *contents.comment);
  for (size_t k = 0; k < members.size(); ++k) {
    if (members[k].comment) {
      append_record(a, record_comment, static_cast<uint16_t>(k + 1), *members[k].comment);
    }
  }
  for (size_t k = 0; k < members.size(); ++k) {
    append_record(a, record_directory, static_cast<uint16_t>(k + 1), members[k].directory);
  }
  a.push_back(record_marker);
  a.push_back(record_end);
  return true;
}

std::optional<size_t> find_stub_config(std::span<const uint8_t> stub, size_t* count) {
  // The two halves are compared apart, so the whole signature never appears
  // in this program's own image.
  constexpr size_t half = stub_signature_half;
  std::optional<size_t> found;
  *count = 0;
  for (size_t at = 0; at + stub_signature_size <= stub.size(); ++at) {
    if (std::memcmp(stub.data() + at, stub_signature_head, half) == 0 &&
        std::memcmp(stub.data() + at + half, stub_signature_tail, half) == 0) {
      ++*count;
      found = at;
    }
  }
  if (*count != 1) return std::nullopt;
  return found;
}

bool wrap_archive(std::span<const uint8_t> stub, std::span<const uint8_t> archive,
                  std::string_view fallback_name, std::vector<uint8_t>* out, std::string* error) {
  size_t count = 0;
  const std::optional<size_t> config = find_stub_config(stub, &count);
  if (!config) {
    *error = count == 0 ? "the stub carries no configuration block (signature not found)"
                        : "the stub's configuration signature occurs " + std::to_string(count) +
                              " times, not once";
    return false;
  }
  if (*config + sizeof(StubImageConfig) > stub.size()) {
    *error = "the stub ends inside its configuration block";
    return false;
  }
  std::string name, why;
  if (!make_dos_name(fallback_name, &name, &why)) {
    *error = "fallback name '" + std::string(fallback_name) + "': " + why;
    return false;
  }
  if (static_cast<uint64_t>(stub.size()) + archive.size() > 0xFFFFFFFFu) {
    *error = "the program would be larger than 4 GiB";
    return false;
  }
  std::vector<uint8_t>& p = *out;
  p.assign(stub.begin(), stub.end());
  uint8_t* block = p.data() + *config;
  store_le32(block + stub_image_offset_field, static_cast<uint32_t>(stub.size()));
  std::memset(block + stub_image_fallback_field, 0, sizeof(StubImageConfig::fallback_name));
  std::memcpy(block + stub_image_fallback_field, name.data(), name.size());
  p.insert(p.end(), archive.begin(), archive.end());
  return true;
}

}  // namespace sfx
