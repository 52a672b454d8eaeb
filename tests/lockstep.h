// Holds a decoder to its oracle call by call. The reference driver feeds
// the decoder a member split by a SplitPlan and checks every call against
// the protocol; each call's output must be the next bytes of the oracle's
// output, and when the decoder reports the member done it must have
// produced all of it and consumed at least the input the oracle read. The
// differential tests and the differential fuzz targets share it, and the
// holding of two decoders of one method to each other (first_difference).
#ifndef SFX_TESTS_LOCKSTEP_H_
#define SFX_TESTS_LOCKSTEP_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "oracles/oracle.h"
#include "reference_driver.h"
#include "split_plan.h"

namespace sfx::testing {

struct LockstepResult {
  std::string fault;  // empty while the decoder keeps to the oracle
  DriveOutcome run;
  bool ok() const { return fault.empty(); }
};

inline constexpr DriveLimits lockstep_limits{16u << 20, 4u << 20};

// How much output to ask an oracle for, so that it covers the last call of
// a run that stops at limits.max_output.
constexpr size_t oracle_limit(const DriveLimits& limits = lockstep_limits) {
  return static_cast<size_t>(limits.max_output) + 0xFFFF;
}

// Decode is called as the driver calls it (see ReferenceDriver). `want`
// must come from the oracle asked for oracle_limit(limits) bytes.
template <typename Decode>
LockstepResult hold_to_oracle(Decode decode, std::span<const uint8_t> data,
                              const oracle::Output& want, SplitPlan plan,
                              DriveLimits limits = lockstep_limits) {
  // Past this much the oracle's output says nothing (End::unspecified).
  const size_t checked = want.end == oracle::End::unspecified ? want.bytes.size() : SIZE_MAX;
  size_t produced = 0;
  std::string fault;
  const auto compare = [&](const uint8_t* p, uint16_t n) {
    const size_t at = produced;
    produced += n;
    if (at >= checked) return true;
    const size_t k = n < checked - at ? n : checked - at;
    if (at + k > want.bytes.size()) {
      fault = "output runs past the oracle's end (" + std::to_string(want.bytes.size()) + " bytes)";
      return false;
    }
    if (std::memcmp(p, want.bytes.data() + at, k) == 0) return true;
    size_t i = 0;
    while (p[i] == want.bytes[at + i]) ++i;
    char what[96];
    std::snprintf(what, sizeof what, "output byte %zu is %02X, the oracle's %02X", at + i, p[i],
                  want.bytes[at + i]);
    fault = what;
    return false;
  };
  LockstepResult r{{}, drive_split(decode, data, plan, compare, limits)};
  r.fault = std::move(fault);
  const DriveStatus status = r.run.status;
  if (status == DriveStatus::done && r.fault.empty()) {
    const size_t due = checked < want.bytes.size() ? checked : want.bytes.size();
    if (produced < due)
      r.fault = "done after " + std::to_string(produced) + " bytes; the oracle has " +
                std::to_string(due);
    else if (checked == SIZE_MAX && r.run.consumed < want.used)
      r.fault = "done with " + std::to_string(r.run.consumed) +
                " bytes consumed; the oracle read " + std::to_string(want.used);
  } else if (status != DriveStatus::done && status != DriveStatus::output_limit &&
             status != DriveStatus::call_limit && r.fault.empty()) {
    r.fault = drive_status_text(status);
  }
  if (!r.fault.empty()) {
    const DecoderCallRecord& c = r.run.last_call;
    char where[160];
    std::snprintf(where, sizeof where,
                  " at call %llu (offered %u in, %u out, final %u; took %u, wrote %u, returned %u)",
                  static_cast<unsigned long long>(r.run.calls), c.offered_in, c.offered_out,
                  c.final, c.in_count, c.out_count, c.returned);
    r.fault += where;
  }
  return r;
}

// Holds two decoders of one method to each other call by call: a method's
// fast decoder and its work-area one, which must agree even where the
// oracle cannot say what a member gives (when both start from the same
// state block). The same split gives both the same chunks and spaces while
// they agree; every call must take and write as many bytes, write the same
// bytes and return the same result, and both runs must end alike. Empty
// when they do, else what differed first, at which call.
template <typename DecodeA, typename DecodeB>
std::string first_difference(DecodeA a, DecodeB b, std::span<const uint8_t> data,
                             const SplitPlan& plan, DriveLimits limits = lockstep_limits) {
  struct Io {
    MemoryInput input;
    SplitPlan plan;
    std::vector<uint8_t> last;  // the output of the last call
    InputChunk fill(uint8_t* buf, uint16_t cap) { return input.fill(buf, cap, plan.next_chunk()); }
    uint16_t out_space() { return plan.next_out(); }
    bool sink(const uint8_t* p, uint16_t n) {
      last.assign(p, p + n);
      return true;
    }
  };
  Io io_a{MemoryInput(data), plan, {}}, io_b{MemoryInput(data), plan, {}};
  std::vector<uint8_t> in_a(plan.chunk_max), in_b(plan.chunk_max), out_a(plan.out_hi),
      out_b(plan.out_hi);
  ReferenceDriver<DecodeA, Io> da(a, io_a, in_a, out_a, limits);
  ReferenceDriver<DecodeB, Io> db(b, io_b, in_b, out_b, limits);
  for (;;) {
    io_a.last.clear();
    io_b.last.clear();
    const DriveStatus sa = da.step(), sb = db.step();
    const DecoderCallRecord ca = da.outcome().last_call, cb = db.outcome().last_call;
    const char* what = nullptr;
    if (ca.in_count != cb.in_count)
      what = "bytes taken";
    else if (ca.out_count != cb.out_count)
      what = "bytes written";
    else if (ca.returned != cb.returned)
      what = "results";
    else if (io_a.last != io_b.last)
      what = "output bytes";
    else if (sa != sb)
      what = "the runs' ends";
    else if (sa == DriveStatus::running)
      continue;
    else
      return {};
    char where[256];
    std::snprintf(where, sizeof where,
                  "%s differ at call %llu (offered %u in, %u out, final %u; took %u / %u, wrote "
                  "%u / %u, returned %u / %u; %s / %s)",
                  what, static_cast<unsigned long long>(da.outcome().calls), ca.offered_in,
                  ca.offered_out, ca.final, ca.in_count, cb.in_count, ca.out_count, cb.out_count,
                  ca.returned, cb.returned, drive_status_text(sa), drive_status_text(sb));
    return where;
  }
}

}  // namespace sfx::testing

#endif  // SFX_TESTS_LOCKSTEP_H_
