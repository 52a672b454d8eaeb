// Fuzz target for the archive readers: arbitrary bytes as the program file
// on the fake platform, walked by read_member_header as the member loop walks
// it, then the extended records behind the place where the walk ended, read
// and shown slot by slot by read_ext_record and show_comment.
// Input: byte 0 bits 0-6 pick in_buf's size (1024 to 65024 bytes, in steps
// of 512), bit 7 makes the header walk quiet; the rest is the file.
// Checked: every header read is valid with a method of 1 to 11 and leaves
// the handle right behind it; the walk and the records end; nothing is
// printed in quiet mode; in_buf is never written past its size.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "archive/ext_records.h"
#include "archive/member_header.h"
#include "platform/fake/fake_platform.h"
#include "stub/stub.h"

namespace {

[[noreturn]] void fail(const char* what, uint64_t a = 0) {
  std::fprintf(stderr, "header fuzz: %s (%llu)\n", what, static_cast<unsigned long long>(a));
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint16_t in_size = static_cast<uint16_t>(1024 + 512 * ((data[0] & 0x7F) % 126));
  const bool quiet = (data[0] & 0x80) != 0;
  sfx::FakePlatform host;
  host.files["SFX.EXE"].data.assign(data + 1, data + size);
  const uint64_t file_size = size - 1;

  sfx::Stub stub(host);
  std::unique_ptr<uint8_t[]> in_buf(new uint8_t[in_size]);  // exact: overruns are caught
  stub.in_buf = in_buf.get();
  stub.in_buf_size = in_size;
  stub.member_stream = static_cast<sfx::Handle>(host.open_read("SFX.EXE").value);
  stub.record_stream = static_cast<sfx::Handle>(host.open_read("SFX.EXE").value);

  // The header walk: each header's data is passed over by csize.
  stub.scan_quiet = quiet ? 1 : 0;
  uint64_t headers = 0;
  uint32_t next = 0;
  for (;;) {
    host.seek_set(stub.member_stream, next);
    if (!sfx::read_member_header(stub, stub.member_stream)) break;
    const sfx::MemberHeader& h = stub.current_header;
    if (!sfx::header_is_valid(h) || h.method() < 1 || h.method() > sfx::highest_method)
      fail("a header was accepted that is not a member", h.method());
    const uint32_t at = host.seek_forward(stub.member_stream, 0).value;
    if (at != stub.header_pos + sfx::MemberHeader::size - 1)
      fail("the handle is not behind the header", at);
    if (at > file_size) fail("a header was read beyond the end of the file", at);
    const uint64_t after = uint64_t{at} + h.csize();
    next = after > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(after);
    if (++headers > file_size) fail("the header walk does not end", headers);
  }
  if (quiet && !host.console.empty()) fail("the quiet walk printed", host.console.size());

  // The records start right behind the end marker, or wherever the walk stopped.
  stub.scan_quiet = 0;
  host.seek_set(stub.record_stream, stub.header_pos + 1);
  stub.comment_counter = 0;
  sfx::read_ext_record(stub);
  const uint64_t reads_before = host.read_calls;
  for (uint32_t slot = 0; slot < 300; ++slot) sfx::show_comment(stub);
  if (host.read_calls - reads_before > 300 * (file_size + 2)) fail("the records do not end");
  if (stub.comment_counter != 300) fail("comment_counter", stub.comment_counter);
  if (stub.exit_status != 0) fail("exit status without a fault", stub.exit_status);
  return 0;
}
