// The verdicts of `sfxbuild test`: each member the walk finds goes to the
// member check, and its verdict is printed as the line's text and counted
// by kind for the summary.
#include "sfxbuild/test.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "archive/archive_walk.h"
#include "archive/buffered_source.h"
#include "archive/member_check.h"
#include "sfxbuild/read_report.h"
#include "sfxbuild/shown_text.h"

namespace sfx {
namespace {

// The summary's kinds of trouble, in its order; ok first.
enum Kind : int { ok, damaged, not_supported, unreadable, kinds };

struct Verdict {
  Kind kind;
  std::string text;
};

Verdict verdict_of(const MemberCheck& c, const MemberHeader& h) {
  const MemberOutcome& r = c.outcome;
  const std::string osize = std::to_string(h.osize());
  switch (r.verdict) {
    case MemberVerdict::sound: return {ok, "OK"};
    case MemberVerdict::crc_mismatch: return {damaged, "CRC mismatch"};
    case MemberVerdict::too_short:
      return {damaged, "size mismatch (decodes to " + std::to_string(r.produced) + " bytes, not " +
                           osize + ")"};
    case MemberVerdict::oversized:
      return {damaged, "size mismatch (decodes to more than " + osize + " bytes)"};
    case MemberVerdict::no_setup_byte: return {damaged, "no set-up byte"};
    case MemberVerdict::too_many_bits:
      return {damaged, "packed with too many bits (" + std::to_string(r.setup_byte) + ")"};
    case MemberVerdict::past_end: return {damaged, "data runs past the end of the file"};
    case MemberVerdict::not_supported:
      return {not_supported, "method " + std::to_string(h.method()) + " not supported"};
    case MemberVerdict::read_failed:
    case MemberVerdict::write_failed: break;
  }
  return {unreadable, std::string("read error: ") + c.read_failure};
}

// "3 members: all OK", or the OK count and each kind of trouble met.
std::string summary(const unsigned (&counts)[kinds], unsigned members, const ReadReport& report,
                    unsigned record_read_errors) {
  std::string s = std::to_string(members) + (members == 1 ? " member: " : " members: ");
  const unsigned errors = report.read_errors() + record_read_errors;
  if (members == counts[ok] && !report.damage_seen() && errors == 0) return s + "all OK";
  s += std::to_string(counts[ok]) + " OK";
  const char* const names[] = {nullptr, " damaged", " not supported", " unreadable"};
  for (int k = damaged; k < kinds; ++k) {
    if (counts[k] != 0) s += ", " + std::to_string(counts[k]) + names[k];
  }
  const unsigned bad = report.bad_headers();
  if (bad != 0) s += ", " + std::to_string(bad) + (bad == 1 ? " bad header" : " bad headers");
  if (errors != 0)
    s += ", " + std::to_string(errors) + (errors == 1 ? " read error" : " read errors");
  return s;
}

}  // namespace

Status test_archive(FileReader& file, const ArchiveLocation& at) {
  ReadReport records(file.path(), ReadReport::Area::records);
  ReadReport report(file.path());
  BufferedSource source(file);
  // The records behind the end marker first, as the program reads them:
  // their damage is a warning, as it is there.
  read_comments(source, records, at.offset);
  MemberWalk walk(source, report, at.offset);
  MemberChecker checker(file);
  unsigned counts[kinds] = {};
  unsigned members = 0;
  while (walk.next()) {
    const MemberHeader& h = walk.header();
    const MemberCheck c = checker.check(h, walk.data_at());
    const Verdict v = verdict_of(c, h);
    const size_t length = h.name_length();
    const std::string name(reinterpret_cast<const char*>(h.name()), length);
    std::printf("%s%*s  %s\n", locale_text(name).c_str(),
                static_cast<int>(12 - std::min<size_t>(length, 12)), "", v.text.c_str());
    ++members;
    ++counts[v.kind];
    if (c.outcome.verdict == MemberVerdict::past_end) break;  // nothing after it is read
  }
  std::printf("%s\n", summary(counts, members, report, records.read_errors()).c_str());
  std::fflush(stdout);
  const bool sound = counts[ok] == members && !report.damage_seen() && records.read_errors() == 0;
  return Status::exit_with(sound ? Status::exit_ok : Status::exit_bad_input);
}

}  // namespace sfx
