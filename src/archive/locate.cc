// The archive finder. The signature scan and the search read the file front
// to back through one window; a chain walk reads each header behind the
// first with a positioned read of its own, so the window keeps its place.
#include "archive/locate.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/buffered_source.h"
#include "archive/member_header.h"
#include "format/stub_image.h"
#include "util/coding.h"

namespace sfx {
namespace {

constexpr size_t header_size = MemberHeader::size;
constexpr uint64_t last_offset = 0xFFFFFFFFu;  // the stub's positions are 32 bits wide
constexpr size_t kept_blocks = 16;             // patched blocks tried in file order
constexpr size_t window_size = 65536;          // the front-to-back reads

// clear_header works on an ArchiveReader's header; this one reports nothing.
class NoReport final : public ArchiveReport {
  void bad_header() override {}
  void skipped(uint32_t) override {}
  void read_error(uint16_t) override {}
  void comment_text(const uint8_t*, uint16_t) override {}
  void comment_end() override {}
};

// Positions from which a walk led nowhere: open addressing over 32-bit
// positions, allocated at the first insert; full, it takes no more.
class PositionSet {
 public:
  explicit PositionSet(size_t capacity) : capacity_(capacity) {}

  bool contains(uint32_t position) const {
    if (slots_.empty()) return false;
    for (size_t i = slot_of(position);; i = (i + 1) & mask_) {
      if (slots_[i] == empty) return false;
      if (slots_[i] == position) return true;
    }
  }

  void insert(uint32_t position) {
    if (count_ >= capacity_) return;
    if (slots_.empty()) {
      size_t size = 2;
      while (size < capacity_ * 2) size *= 2;  // at most half full
      slots_.assign(size, empty);
      mask_ = size - 1;
    }
    size_t i = slot_of(position);
    while (slots_[i] != empty && slots_[i] != position) i = (i + 1) & mask_;
    if (slots_[i] == empty) ++count_;
    slots_[i] = position;
  }

 private:
  // No member header starts there: 29 bytes would not fit below 4 GiB.
  static constexpr uint32_t empty = 0xFFFFFFFFu;

  size_t slot_of(uint32_t position) const {
    return static_cast<size_t>((position * 0x9E3779B1u) ^ (position >> 15)) & mask_;
  }

  size_t capacity_;
  size_t count_ = 0;
  size_t mask_ = 0;
  std::vector<uint32_t> slots_;
};

enum class Chain : uint8_t { reaches_end, leads_nowhere, read_error, gave_up };

class Finder {
 public:
  Finder(ArchiveFile& file, const SearchLimits& limits)
      : file_(file),
        limits_(limits),
        unread_(file),
        probe_(unread_, no_report_),
        dead_(limits.memo_entries) {
    window_.resize(window_size);
  }

  bool locate(ArchiveLocation* out, std::string* why);
  const SearchReport& report() const { return report_; }

 private:
  // The bytes from `position` on in the window, refilled from there when
  // fewer than `need` of them are in it and the file has more: *available
  // of them, at least `need` unless the file ends sooner.
  const uint8_t* view(uint64_t position, size_t need, size_t* available);
  // The header at `position` into probe_.current_header as the stub's
  // reader takes it (cleared, then the bytes there); *got bytes were read.
  bool load_header(uint64_t position, bool through_window, size_t* got);
  Chain chain_from(uint64_t start, bool lone_end_marker);
  bool scan_signatures(std::vector<uint32_t>* patched, size_t* unpatched);
  Chain search(uint32_t* found);
  bool fail_read(std::string* why);

  ArchiveFile& file_;
  SearchLimits limits_;
  SearchReport report_;
  NoReport no_report_;
  BufferedSource unread_;  // the probe's source, never read: headers come by read_at
  ArchiveReader probe_;
  PositionSet dead_;
  std::vector<uint8_t> window_;
  uint64_t window_start_ = 0;
  size_t window_fill_ = 0;
};

const uint8_t* Finder::view(uint64_t position, size_t need, size_t* available) {
  const uint64_t window_end = window_start_ + window_fill_;
  const bool inside = position >= window_start_ && position <= window_end;
  if (!inside || (position + need > window_end && window_end < file_.size())) {
    const int64_t n = file_.read_at(position, window_.data(), window_.size());
    if (n < 0) return nullptr;
    window_start_ = position;
    window_fill_ = static_cast<size_t>(n);
  }
  *available = static_cast<size_t>(window_start_ + window_fill_ - position);
  return window_.data() + (position - window_start_);
}

bool Finder::load_header(uint64_t position, bool through_window, size_t* got) {
  clear_header(probe_);
  MemberHeader& h = probe_.current_header;
  if (through_window) {
    size_t available = 0;
    const uint8_t* bytes = view(position, header_size, &available);
    if (bytes == nullptr) return false;
    *got = std::min(available, header_size);
    std::memcpy(h.raw, bytes, *got);
    return true;
  }
  const int64_t n = file_.read_at(position, h.raw, header_size);
  if (n < 0) return false;
  *got = static_cast<size_t>(n);
  return true;
}

// Whether member headers from `start` follow one another to an end marker;
// an end marker at `start` itself counts when `lone_end_marker` allows it.
Chain Finder::chain_from(uint64_t start, bool lone_end_marker) {
  uint64_t position = start;
  for (bool first = true;; first = false) {
    if (position > last_offset || dead_.contains(static_cast<uint32_t>(position))) {
      return Chain::leads_nowhere;
    }
    if (!first && ++report_.steps > limits_.max_steps) {
      report_.gave_up = true;
      return Chain::gave_up;
    }
    size_t got = 0;
    if (!load_header(position, first, &got)) return Chain::read_error;
    const MemberHeader& h = probe_.current_header;
    if (got < 2 || !header_is_valid(probe_.current_header)) return Chain::leads_nowhere;
    if (h.is_end_marker()) {
      return !first || lone_end_marker ? Chain::reaches_end : Chain::leads_nowhere;
    }
    const uint64_t next = position + header_size + h.csize();
    if (got < header_size || next > file_.size()) return Chain::leads_nowhere;
    // Marked now; should this walk reach an end marker, the search ends.
    dead_.insert(static_cast<uint32_t>(position));
    position = next;
  }
}

// The configuration blocks' offset fields: the first kept_blocks patched
// ones (not 0) in file order, and the number of unpatched ones.
bool Finder::scan_signatures(std::vector<uint32_t>* patched, size_t* unpatched) {
  char signature[stub_signature_size];
  std::memcpy(signature, stub_signature_head, stub_signature_half);
  std::memcpy(signature + stub_signature_half, stub_signature_tail, stub_signature_half);
  const size_t field_end = stub_image_offset_field + sizeof(StubImageConfig::archive_offset);
  uint64_t position = 0;
  while (position + field_end <= file_.size()) {
    size_t got = 0;
    const uint8_t* bytes = view(position, stub_signature_size, &got);
    if (bytes == nullptr) return false;
    const void* hit = memmem(bytes, got, signature, stub_signature_size);
    if (hit == nullptr) {
      // The window's last bytes may begin a signature: look again from there.
      if (position + got >= file_.size()) break;
      position += got - (stub_signature_size - 1);
      continue;
    }
    const uint64_t block = position + static_cast<size_t>(static_cast<const uint8_t*>(hit) - bytes);
    uint8_t field[4];
    const int64_t n = file_.read_at(block + stub_image_offset_field, field, sizeof field);
    if (n < 0) return false;
    const uint32_t offset = n == 4 ? load_le32(field) : 0;
    if (offset == 0) {
      ++*unpatched;
    } else if (patched->size() < kept_blocks) {
      patched->push_back(offset);
    }
    position = block + 1;
  }
  return true;
}

// The first 0x1A from which a chain reaches an end marker (a lone end marker
// does not count here).
Chain Finder::search(uint32_t* found) {
  uint64_t position = 0;
  while (position + 2 <= file_.size() && position <= last_offset) {
    size_t got = 0;
    const uint8_t* bytes = view(position, 1, &got);
    if (bytes == nullptr) return Chain::read_error;
    const void* hit = std::memchr(bytes, header_marker, got);
    if (hit == nullptr) {
      position += got;
      continue;
    }
    const uint64_t candidate =
        position + static_cast<size_t>(static_cast<const uint8_t*>(hit) - bytes);
    const Chain c = chain_from(candidate, false);
    if (c == Chain::reaches_end) {
      *found = static_cast<uint32_t>(candidate);
      return c;
    }
    if (c != Chain::leads_nowhere) return c;
    position = candidate + 1;
  }
  return Chain::leads_nowhere;
}

bool Finder::fail_read(std::string* why) {
  *why = std::string("read error: ") + file_.last_failure().reason;
  return false;
}

bool Finder::locate(ArchiveLocation* out, std::string* why) {
  // 1. A raw archive begins with a valid header.
  size_t got = 0;
  if (!load_header(0, true, &got)) return fail_read(why);
  if (got >= 2 && header_is_valid(probe_.current_header) &&
      (probe_.current_header.is_end_marker() || got == header_size)) {
    *out = {0, FoundBy::start_of_file};
    return true;
  }

  // 2. The configuration blocks.
  std::vector<uint32_t> patched;
  size_t unpatched = 0;
  if (!scan_signatures(&patched, &unpatched)) return fail_read(why);
  if (patched.size() == 1) {
    *out = {patched[0], FoundBy::configuration_block};
    return true;
  }
  for (const uint32_t offset : patched) {
    const Chain c = chain_from(offset, true);
    if (c == Chain::reaches_end) {
      *out = {offset, FoundBy::configuration_block};
      return true;
    }
    if (c == Chain::read_error) return fail_read(why);
  }

  // 3. The search.
  uint32_t found = 0;
  switch (search(&found)) {
    case Chain::reaches_end: *out = {found, FoundBy::search}; return true;
    case Chain::read_error: return fail_read(why);
    case Chain::gave_up:
      *why = "no archive found (the search gave up after " + std::to_string(limits_.max_steps) +
             " header reads; --offset names the start)";
      return false;
    case Chain::leads_nowhere: break;
  }
  *why = unpatched != 0 ? "no archive found (a stub whose configuration block names none)"
                        : "no archive found";
  return false;
}

}  // namespace

const char* found_by_text(FoundBy how) {
  switch (how) {
    case FoundBy::start_of_file: return "start of file";
    case FoundBy::configuration_block: return "configuration block";
    case FoundBy::search: return "found by search";
    case FoundBy::given: return "given";
  }
  return "given";
}

bool locate_archive(ArchiveFile& file, ArchiveLocation* out, std::string* why,
                    const SearchLimits& limits, SearchReport* report) {
  Finder finder(file, limits);
  const bool found = finder.locate(out, why);
  if (report != nullptr) *report = finder.report();
  return found;
}

}  // namespace sfx
