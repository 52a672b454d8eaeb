// Reading member headers: the validity test and the reader that, on damage,
// warns, scans forward one byte at a time for the next 0x1A that starts a
// valid header, and tells how many bytes it skipped.
#include "archive/member_header.h"

#include <cstring>

#include "frame/console.h"
#include "frame/stub.h"

namespace sfx {
namespace {

constexpr const char* bad_header_warning = "Warning!  Encountered bad archive header!";

// Current position of the handle (a relative move by 0).
uint32_t position_of(Stub& stub, Handle handle) {
  return stub.platform.seek_forward(handle, 0).value;
}

// The header is valid: failure at the end marker, success for a member.
bool header_result(const Stub& stub) { return stub.current_header.method() != 0; }

}  // namespace

bool header_is_valid(const Stub& stub) {
  const MemberHeader& h = stub.current_header;
  if (h.marker() != header_marker) return false;
  if (h.method() > highest_method) return false;
  if (h.method() == 0) return true;  // the end marker: nothing else is looked at
  if (h.csize() & 0x80000000u) return false;
  if (h.osize() > max_osize) return false;
  return true;
}

void clear_header(Stub& stub) {
  std::memset(stub.current_header.raw, 0xFF, MemberHeader::size);
  stub.current_header.raw[0] = 0x00;
}

uint32_t member_end_position(const Stub& stub) {
  return add_saturated(stub.header_pos,
                       uint64_t{stub.current_header.csize()} + MemberHeader::size - 1);
}

bool read_member_header(Stub& stub, Handle handle) {
  Platform& host = stub.platform;
  stub.header_pos = position_of(stub, handle) + 1;
  clear_header(stub);
  DosResult r = host.read(handle, stub.current_header.raw, MemberHeader::size);
  if (!r.ok()) {
    report_error(stub, r.error);
    return false;
  }
  if (header_is_valid(stub)) return header_result(stub);

  if (!stub.scan_quiet) print_line(stub, bad_header_warning);
  const uint32_t start = stub.header_pos;
  host.seek_set(handle, stub.header_pos);
  for (;;) {
    uint8_t byte = 0;
    r = host.read(handle, &byte, 1);
    if (!r.ok()) {
      report_error(stub, r.error);
      return false;
    }
    if (r.value == 0) return false;  // end of the file: the member list ends
    if (byte != header_marker) continue;

    stub.header_pos = position_of(stub, handle);
    clear_header(stub);
    stub.current_header.set_marker(header_marker);
    r = host.read(handle, stub.current_header.raw + 1, MemberHeader::size - 1);
    if (!r.ok()) {
      report_error(stub, r.error);
      return false;
    }
    if (header_is_valid(stub)) break;
    // Candidates may overlap: go on with the byte after this 0x1A.
    host.seek_set(handle, stub.header_pos);
  }
  if (!stub.scan_quiet) {
    print_string(stub, "Skipped ");
    print_decimal(stub, stub.header_pos - start);
    print_line(stub, " bytes.");
  }
  return header_result(stub);
}

}  // namespace sfx
