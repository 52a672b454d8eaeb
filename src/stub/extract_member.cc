// One member from its header to a finished file with the member's date and
// time, or to no change at all: method check, name check, output path,
// overwrite question, create (a temporary file), extraction, time stamp, and
// commit over the output path, or discard on failure, so a file the member
// was to replace survives a failed member as it was.
#include <cstring>

#include "stub/console.h"
#include "stub/extract.h"

namespace sfx {
namespace {

// The longest file name a host keeps (255 characters on Windows).
constexpr size_t existing_name_size = 255;

// A name from the archive must name a file in the destination and nothing
// else: no separators, no drive, no wildcards, no control bytes, not . or ..
bool name_is_safe(const uint8_t* name, size_t length) {
  if (length == 0) return false;
  if (name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.'))) return false;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t c = name[i];
    if (c < 0x20 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?') return false;
  }
  return true;
}

// The name for a message: control bytes shown as '?' so the line stays one line.
void print_name(Stub& stub, const uint8_t* name, size_t length) {
  for (size_t i = 0; i < length; ++i)
    stub.platform.console_text(name[i] < 0x20 ? static_cast<uint8_t>('?') : name[i]);
}

void refuse(Stub& stub, const uint8_t* name, size_t length, const char* reason) {
  print_string(stub, "Skipped ");
  print_name(stub, name, length);
  print_line(stub, reason);
  raise_exit_status(stub, 1);
}

// "PATH exists.  Overwrite it? [Y/N]:" and the answer; a file the host
// found under another spelling of the name (case, a short name) is named
// too, "PATH exists (as NAME).  ...". Not inlined, so that the name's
// buffer is on the stack only while the question is asked, not while the
// member is expanded.
[[gnu::noinline]] bool ask_overwrite(Stub& stub, const char* dest_prefix, const uint8_t* name,
                                     size_t length, const char* path) {
  print_string(stub, dest_prefix);
  print_text(stub, name, length);
  print_string(stub, " exists");
  uint8_t existing[existing_name_size];
  const uint16_t name_at = static_cast<uint16_t>(std::strlen(dest_prefix));
  const size_t kept = stub.platform.existing_name(path, name_at, existing, sizeof existing);
  if (kept != 0) {
    print_string(stub, " (as ");
    print_text(stub, existing, kept);
    print_string(stub, ")");
  }
  print_string(stub, ".  Overwrite it?");
  return ask_yes_no(stub);
}

}  // namespace

void settle_outputs(Stub& stub, bool all) {
  const char* name;
  for (DosResult r; !(r = stub.platform.settle(all, &name)).ok();) {
    if (name != nullptr) {
      print_text(stub, reinterpret_cast<const uint8_t*>(name), std::strlen(name));
      print_string(stub, ": ");
    }
    report_error(stub, r.error);
  }
}

void extract_member(Stub& stub, const char* dest_prefix) {
  const MemberHeader& header = stub.current_header;
  if (!method_supported(header.method())) {
    print_string(stub, "compression type ");
    print_decimal(stub, header.method());
    print_line(stub, " not supported.");
    raise_exit_status(stub, 1);
    return;
  }

  const uint8_t* name = header.name();
  const size_t length = header.name_length();
  if (!name_is_safe(name, length) || stub.platform.is_device_name(name, length) ||
      stub.platform.alters_name(name, length)) {
    refuse(stub, name, length, ": unsafe name, not extracted.");
    return;
  }
  // The member's slot is the one its comment was shown at.
  if (const char* why =
          stub.platform.place_member(static_cast<uint16_t>(stub.comment_counter - 1))) {
    refuse(stub, name, length, why);
    return;
  }

  char path[path_size];
  const size_t prefix_length = std::strlen(dest_prefix);
  if (prefix_length + length >= path_size) {
    refuse(stub, name, length, ": output path too long, not extracted.");
    return;
  }
  std::memcpy(path, dest_prefix, prefix_length);
  std::memcpy(path + prefix_length, name, length);
  path[prefix_length + length] = '\0';

  Platform& host = stub.platform;
  const uint16_t name_at = static_cast<uint16_t>(prefix_length);
  if (host.file_exists(path, name_at)) {
    if (host.same_file(path, name_at, stub.member_stream)) {
      refuse(stub, name, length, ": would replace this program, not extracted.");
      return;
    }
    if (stub.config.overwrite_all != 1) {
      // Files shown finished take their places before the program waits.
      settle_outputs(stub, true);
      if (!ask_overwrite(stub, dest_prefix, name, length, path)) return;
    }
  }

  const Handle file = create_file(stub, path, name_at);
  if (file == invalid_handle) return;
  stub.out_file = file;
  host.expect_size(file, header.osize());
  const uint8_t ok = expand_member(stub);
  stub.out_file = invalid_handle;
  if (!ok) {
    host.discard(file);
    return;
  }
  host.set_file_time(file, header.date(), header.time());
  // The file takes its name only now, behind "Finished. "; if that fails the
  // old file stays and the error follows that line.
  const DosResult committed = host.commit(file);
  if (!committed.ok()) report_error(stub, committed.error);
  settle_outputs(stub, false);
}

}  // namespace sfx
