// The directory records' walk and the folder check. The walk keeps one
// position on handle 0 of the source and seeks to where it reads.
#include "sfxbuild/member_folders.h"

#include "archive/archive_reader.h"
#include "archive/member_header.h"
#include "archive/resync.h"
#include "format/ext_record.h"
#include "util/coding.h"
#include "util/cp437.h"

namespace sfx {
namespace {

// Collects the folder text of each member by number, then splits such a text into host folder
// names. read_member_folders runs one reader over the member headers and then over the records
// behind them. The steps share the source's single position, so each must leave it where the next
// record starts. A short read or a failed resync ends the walk, and the folders found so far are
// returned. folder_parts needs no file and judges one text.
constexpr Handle handle = 0;
constexpr uint16_t record_tail_size = ExtRecordHeader::size - 1;

class Silent final : public ArchiveReport {
 public:
  void bad_header() override {}
  void skipped(uint32_t) override {}
  void read_error(uint16_t) override {}
  void comment_text(const uint8_t*, uint16_t) override {}
  void comment_end() override {}
};

// The seven bytes behind a 0xFE the scan found, as the stub takes them.
Candidate take_record(ArchiveReader& reader, Handle h) {
  const DosResult r = reader.source.read(h, reader.current_record.raw + 1, record_tail_size);
  return r.ok() && r.value == record_tail_size ? Candidate::accept : Candidate::stop;
}

// The record's body, up to one byte more than a folder text may hold.
std::string read_body(FileSource& source, uint32_t length) {
  // The extra byte lets folder_parts tell a text that is too long from one that just fits: a
  // 5000-byte record is read to 4097 bytes, over its limit of 4096.
  const uint32_t wanted = length < max_folder_text + 1 ? length : max_folder_text + 1;
  std::string body(wanted, '\0');
  uint32_t got = 0;
  while (got < wanted) {
    const uint32_t left = wanted - got;
    const DosResult r = source.read(handle, reinterpret_cast<uint8_t*>(body.data()) + got,
                                    static_cast<uint16_t>(left < 0x8000 ? left : 0x8000));
    if (!r.ok() || r.value == 0) break;
    got += r.value;
  }
  // Cuts the zero fill that a short read left, while `got` keeps the count of bytes really read.
  body.resize(got);
  while (!body.empty() && body.back() == '\0') body.pop_back();
  // Counts from `got`, not from body.size(), because cutting the NULs did not move the position.
  // Of 5000 bytes with 4097 read, 903 are skipped.
  if (length > got) source.seek_forward(handle, length - got);
  return body;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::map<uint16_t, std::string> read_member_folders(FileSource& source, uint32_t start) {
  Silent silent;
  ArchiveReader reader(source, silent);
  reader.scan_quiet = 1;
  source.seek_set(handle, start);
  while (read_member_header(reader, handle)) source.seek_set(handle, member_end_position(reader));
  source.seek_set(handle, add_saturated(reader.header_pos, 1));  // behind the end marker

  std::map<uint16_t, std::string> folders;
  // A reference, because take_record writes a record found by the scan into this same buffer.
  ExtRecordHeader& rec = reader.current_record;
  for (;;) {
    // Taken before the read moves the position: for a record at 1000 this is 1001.
    reader.header_pos = position_of(source, handle) + 1;
    const DosResult r = source.read(handle, rec.raw, ExtRecordHeader::size);
    if (!r.ok() || r.value < ExtRecordHeader::size) break;
    if (rec.marker() != record_marker &&
        !resync(reader, handle, record_marker, take_record, /*quiet=*/true)) {
      break;
    }
    if (rec.type() == record_end) break;
    if (rec.type() != record_directory) {
      source.seek_forward(handle, rec.length());
      continue;
    }
    std::string body = read_body(source, rec.length());
    // emplace leaves an entry that is already there unchanged.
    folders.emplace(rec.index(), std::move(body));
  }
  return folders;
}

bool folder_parts(std::string_view text, bool utf8, std::vector<std::string>* parts) {
  // After a false result *parts may still hold the folders ahead of the refused part, so look at
  // the result first.
  parts->clear();
  if (text.size() > max_folder_text) return false;
  if (!text.empty() && is_separator(text[0])) return false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = at;
    while (end < text.size() && !is_separator(text[end])) ++end;
    const std::string_view part = text.substr(at, end - at);
    // May step one past the size, which ends the loop. "docs\sub" gives "docs" with `at` 5, then
    // "sub" with `at` 9, past the size of 8.
    at = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return false;
    std::string name;
    for (const char ch : part) {
      const auto c = static_cast<uint8_t>(ch);
      if (c < 0x20 || c == 0x7F || c == ':' || c == '*' || c == '?') return false;
      // Preset to the byte itself for the unconverted case; three bytes hold the UTF-8 of any code
      // page 437 character.
      uint8_t bytes[3] = {c};
      const unsigned n = utf8 && c >= 0x80 ? cp437_to_utf8(c, bytes) : 1;
      name.append(reinterpret_cast<const char*>(bytes), n);
    }
    parts->push_back(std::move(name));
  }
  return true;
}

}  // namespace sfx
