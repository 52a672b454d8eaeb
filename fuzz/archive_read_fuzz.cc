// Fuzz target for the tools' reading of untrusted files: arbitrary bytes as
// the file that sfxbuild list, test and extract are given, searched by the
// archive finder, then read as list and test read it (from the archive
// found, else from the start): the comments gathered, the members walked,
// each one through the member check.
// Input: byte 0, bit 7 set: reads from byte (bits 0-6) / 128 of the file
// on fail; the rest is the file.
// Checked: the finder ends within its limit of header reads and says why
// when it finds nothing; a search's find starts with a header marker; no
// member produces more than its osize, a sound one exactly that, a short
// one less; a read fails only where the input asked for it; the walk goes
// forward and ends; and the reads of the file stay within a bound linear in
// its size (the finder's header reads apart), so a reader that loops fails
// at once rather than as a timeout.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/archive_file.h"
#include "archive/archive_walk.h"
#include "archive/buffered_source.h"
#include "archive/locate.h"
#include "archive/member_check.h"

namespace {

[[noreturn]] void fail(const char* what, uint64_t a = 0) {
  std::fprintf(stderr, "archive read fuzz: %s (%llu)\n", what, static_cast<unsigned long long>(a));
  std::abort();
}

// The file in memory, whose reads reaching `fail_from` fail.
class FuzzFile final : public sfx::ArchiveFile {
 public:
  FuzzFile(const uint8_t* data, size_t size, uint64_t fail_from)
      : memory_({data, size}), fail_from_(fail_from) {}
  uint64_t size() const override { return memory_.size(); }
  int64_t read_at(uint64_t position, uint8_t* out, size_t count) override {
    if (++reads > max_reads) fail("reads without end", reads);
    if (position + count > fail_from_ && position < memory_.size()) {
      failed = true;
      return -1;
    }
    return memory_.read_at(position, out, count);
  }
  sfx::ReadFailure last_failure() const override { return {31, "injected"}; }

  bool failed = false;
  uint64_t reads = 0, max_reads = UINT64_MAX;

 private:
  sfx::MemoryFile memory_;
  uint64_t fail_from_;
};

// The readers' reports; comment text reaches the walk that gathers it, never here.
class Reports final : public sfx::ArchiveReport {
 public:
  void bad_header() override {}
  void skipped(uint32_t) override {}
  void read_error(uint16_t) override {}
  void comment_text(const uint8_t*, uint16_t) override { fail("comment text passed on"); }
  void comment_end() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t file_size = size - 1;
  const bool faults = (data[0] & 0x80) != 0;
  const uint64_t fail_from = faults ? file_size * (data[0] & 0x7F) / 128 : UINT64_MAX;
  FuzzFile file(data + 1, file_size, fail_from);

  sfx::ArchiveLocation at;
  std::string why;
  sfx::SearchLimits limits;
  limits.max_steps = 1u << 16;
  // Each byte can cost a few window fills in the finder's scans and the
  // readers' scans over damage, and a member's data is read once.
  file.max_reads = 16 * (uint64_t{file_size} + 1) + limits.max_steps + 64;
  sfx::SearchReport search;
  const bool found = sfx::locate_archive(file, &at, &why, limits, &search);
  if (search.steps > limits.max_steps + 1) fail("search past its limit", search.steps);
  if (!found) {
    if (why.rfind("no archive found", 0) != 0 && why.rfind("read error: ", 0) != 0)
      fail("no reason for finding nothing");
    if (why.rfind("read error: ", 0) == 0 && !file.failed) fail("a read error never injected");
    at.offset = 0;
  } else if (at.found_by == sfx::FoundBy::search &&
             (at.offset >= file_size || data[1 + at.offset] != sfx::header_marker)) {
    fail("a search's find without a marker", at.offset);
  }

  sfx::BufferedSource source(file);
  Reports reports;
  const auto comments = sfx::read_comments(source, reports, at.offset);
  for (const auto& [slot, text] : comments) {
    if (text.size() > file_size) fail("a comment longer than the file", text.size());
  }
  sfx::MemberWalk walk(source, reports, at.offset);
  sfx::MemberChecker checker(file);
  uint64_t members = 0;
  uint64_t last_data_at = 0;
  while (walk.next()) {
    if (++members > file_size / sfx::MemberHeader::size) fail("the walk does not end", members);
    const sfx::MemberHeader& h = walk.header();
    const uint32_t data_at = walk.data_at();
    if (members > 1 && data_at <= last_data_at) fail("a walk that goes back", data_at);
    last_data_at = data_at;
    const sfx::MemberCheck c = checker.check(h, data_at);
    const sfx::MemberOutcome& r = c.outcome;
    if (r.produced > h.osize()) fail("more than osize handed on", r.produced);
    if (r.verdict == sfx::MemberVerdict::sound && r.produced != h.osize())
      fail("sound but not osize bytes", r.produced);
    if (r.verdict == sfx::MemberVerdict::too_short && r.produced >= h.osize())
      fail("short but not fewer bytes", r.produced);
    if (r.verdict == sfx::MemberVerdict::write_failed) fail("a write failure without writes");
    if (r.verdict == sfx::MemberVerdict::read_failed &&
        (!file.failed || std::strcmp(c.read_failure, "injected") != 0))
      fail("a read failure never injected");
    if (r.verdict == sfx::MemberVerdict::past_end) {
      if (uint64_t{data_at} + h.csize() <= file_size) fail("past the end inside the file");
      break;
    }
  }
  return 0;
}
