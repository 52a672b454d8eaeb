// Holds a decoder to its oracle call by call. The reference driver feeds
// the decoder a member split by a SplitPlan and checks every call against
// the protocol; each call's output must be the next bytes of the oracle's
// output, and when the decoder reports the member done it must have
// produced all of it and consumed at least the input the oracle read. The
// differential tests and the differential fuzz targets share it.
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

}  // namespace sfx::testing

#endif  // SFX_TESTS_LOCKSTEP_H_
