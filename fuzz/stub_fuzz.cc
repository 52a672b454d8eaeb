// Fuzz target for a whole run of the stub on the fake platform: an arbitrary
// archive, command line, keys, files already there and at most one fault,
// all taken from the input. Checked: the exit status is 0, 1, 2 or 7 and
// agrees with the messages printed; a member that failed leaves its output
// path as it was (a file there unchanged, or no file); a member that
// finished leaves its file, whose CRC-16 and time stamp are the header's
// and whose size is at most the header's osize;
// nothing is created outside the destination prefix; the program file is
// never changed; no output handle stays open and no temporary file is left.
//
// Input: 10 set-up bytes, then the command tail, the keys, the names of the
// files already there (12 bytes each), and the archive.
//   byte 0: bit 0 upper-case the archive's text (below), bit 1 DOS 2 (the
//           fallback name is opened), bit 2 free memory from bytes 7-8,
//           bits 4-7 the fault: 8 read, 9 write, 10 short write (at the
//           call of bytes 4-5), 11 create, 12 open (at that create or open),
//           13 read of the program file at the offset of bytes 4-5; others none
//   byte 1: tail length; byte 2: number of keys; byte 3: bits 0-1 number of
//           files already there, bits 2-7 two bits each: normal, read-only,
//           hidden, directory
//   bytes 4-5: fault call or offset; byte 6: its DOS error code (0: 31)
//   bytes 7-8: free paragraphs; byte 9: unused
//
// Messages can be forged by comments and names, which the console shows as
// they are. Every message of the stub holds lower-case letters, so when the
// archive holds none (bit 0 upper-cases it) and the keys come from "YyNnx7",
// a message in the console is the stub's own, and the exit status must
// follow from the messages exactly. Otherwise only what cannot be forged is
// checked.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "codecs/variant_forcing.h"
#include "format/crc16.h"
#include "platform/fake/fake_platform.h"
#include "stub/stub.h"

namespace {

using sfx::DosResult;
using sfx::FakePlatform;
using sfx::Handle;

constexpr uint32_t program_stub_size = 64;

[[noreturn]] void fail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "stub fuzz: %s %s\n", what, detail.c_str());
  std::abort();
}

bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// A fake host that watches each member's file from its create to its commit
// or discard, and injects the create and open faults by call number.
class WatchedHost : public FakePlatform {
 public:
  const sfx::Stub* stub = nullptr;  // its prefix and header are read when a file is created
  uint32_t create_fault_at = 0, open_fault_at = 0;
  uint16_t fault_error = 0;
  std::vector<std::string> created;
  bool input_ended = false;  // a question found no key left

  DosResult open_read(const char* name) override {
    if (++opens_ == open_fault_at) return failure(fault_error);
    return FakePlatform::open_read(name);
  }

  DosResult create(const char* name, uint16_t name_at) override {
    check_member_end();
    const std::string path = name;
    const std::string prefix = stub->dest_prefix;
    if (path.compare(0, prefix.size(), prefix) != 0) fail("created outside the prefix:", path);
    const std::string base = path.substr(prefix.size());
    if (base.empty() || base == "." || base == ".." ||
        base.find_first_of("\\/:*?") != std::string::npos)
      fail("created a name that leaves the destination:", path);
    for (unsigned char c : base)
      if (c < 0x20) fail("created a name with a control byte:", path);
    if (path == "SFX.EXE") fail("the program file was truncated");
    if (++creates_ == create_fault_at) return failure(fault_error);
    const DosResult r = FakePlatform::create(name, name_at);
    if (r.ok()) {
      created.push_back(path);
      member_ = path;
      temporary_ = temporary_name(path);
      old_ = contents(path);
      member_handle_ = static_cast<Handle>(r.value);
      member_start_ = console.size();
      member_open_ = true;
      header_ = stub->current_header;
    }
    return r;
  }

  int key_in_echo() override {
    const int key = FakePlatform::key_in_echo();
    if (key < 0) input_ended = true;
    return key;
  }

  DosResult commit(Handle handle) override {
    end_member(handle);
    return FakePlatform::commit(handle);
  }
  void discard(Handle handle) override {
    end_member(handle);
    FakePlatform::discard(handle);
  }

  // The member whose output ended last: its file is there if it finished,
  // and its output path is as it was before otherwise.
  void check_member_end() {
    if (member_open_) fail("a new file while the member's file is open:", member_);
    if (!member_closed_) return;
    member_closed_ = false;
    // The name the host made for the member's output, which a member's own
    // name (X.~sfx) may resemble but never is.
    if (files.count(temporary_)) fail("a temporary file was left:", temporary_);
    const bool exists = files.count(member_) != 0;
    if (member_ok_ && !exists) fail("a finished member's file is gone:", member_);
    if (!member_ok_ && contents(member_) != old_)
      fail("a failed member changed its output path:", member_);
    if (!member_ok_) return;
    const File& f = files[member_];
    if (sfx::crc16_of(f.data) != header_.crc())
      fail("a finished member's file does not match its CRC:", member_);
    if (f.data.size() > header_.osize())
      fail("a finished member's file is longer than its osize:", member_);
    if (!f.time_set || f.date != header_.date() || f.time != header_.time())
      fail("a finished member's file lacks the header's date and time:", member_);
  }

 private:
  static DosResult failure(uint16_t code) {
    DosResult r;
    r.error = code;
    return r;
  }
  void end_member(Handle handle) {
    if (!member_open_ || handle != member_handle_) return;
    member_open_ = false;
    const std::string seg = console.substr(member_start_);
    const std::string done = "Finished. \r\n";
    member_ok_ =
        seg.size() >= done.size() && seg.compare(seg.size() - done.size(), done.size(), done) == 0;
    member_closed_ = true;
  }

  uint32_t opens_ = 0, creates_ = 0;
  std::string member_, temporary_;
  std::optional<std::string> old_;  // the output path's contents before the member
  Handle member_handle_ = 0;
  size_t member_start_ = 0;
  bool member_open_ = false, member_closed_ = false, member_ok_ = false;
  sfx::MemberHeader header_{};
};

const char bad_header_warning[] = "Warning!  Encountered bad archive header!\r\n";

// The exit status that the messages in the console call for. The bad
// header warning raises it to 1 only in the member loop, not among the
// records, so it allows 1 where this gives 0.
uint8_t status_from_messages(const std::string& c) {
  if (contains(c, "Disk Error\r\n") || contains(c, "Invalid drive\r\n") ||
      contains(c, "Disk read error\r\n") || contains(c, "Disk full or write error\r\n"))
    return 7;
  if (contains(c, "Insufficient Memory\r\n")) return 2;
  if (contains(c, "CRC mismatch, file damaged.\r\n") ||
      contains(c, "Packed with too many bits (") || contains(c, ", not extracted.\r\n") ||
      contains(c, "Destination directory name too long.\r\n") || contains(c, "Could not open ") ||
      contains(c, " not supported.\r\n"))
    return 1;
  return 0;
}

}  // namespace

// SFX_CRC16=table|clmul|vclmul|pmull runs the target with that CRC-16
// variant, and SFX_M10_SCAN=scalar|avx2 with that method 10 scan, as they
// run the test build of the stub (codecs/variant_forcing.h).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sfx::force_variants_from_environment();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t setup = 10;
  if (size < setup) return 0;
  const uint8_t flags = data[0];
  const size_t tail_len = data[1] % 96;
  const size_t key_count = data[2] % 16;
  const size_t existing = data[3] & 3;
  const uint16_t fault_arg = static_cast<uint16_t>(data[4] | data[5] << 8);
  const uint16_t fault_error = data[6] != 0 ? data[6] : sfx::dos_error::general_failure;
  const uint16_t free_paragraphs = static_cast<uint16_t>(data[7] | data[8] << 8);
  size_t pos = setup;
  auto take = [&](size_t n) {
    n = std::min(n, size - pos);
    std::string s(reinterpret_cast<const char*>(data + pos), n);
    pos += n;
    return s;
  };

  WatchedHost host;
  const bool sanitized = (flags & 1) != 0;
  host.tail = take(tail_len);
  static const char key_alphabet[] = "YyNnx7";
  for (char k : take(key_count)) host.keys.push_back(key_alphabet[static_cast<uint8_t>(k) % 6]);
  std::vector<std::string> before;
  for (size_t i = 0; i < existing; ++i) {
    std::string name = take(12);
    name = name.substr(0, name.find('\0'));
    if (name.empty() || name == "SFX.EXE") continue;
    FakePlatform::File& f = host.files[name];
    f.data = {'o', 'l', 'd'};
    const unsigned attr = (data[3] >> (2 + 2 * i)) & 3;
    f.read_only = attr == 1;
    f.hidden = attr == 2;
    f.directory = attr == 3;
    before.push_back(name);
  }
  std::vector<uint8_t> archive(data + pos, data + size);
  if (sanitized)
    for (uint8_t& b : archive)
      if (b >= 'a' && b <= 'z') b = static_cast<uint8_t>(b - 'a' + 'A');
  std::vector<uint8_t> program(program_stub_size, 0x4D);
  program.insert(program.end(), archive.begin(), archive.end());
  host.files["SFX.EXE"].data = program;
  host.version = (flags & 2) ? 2 : 5;
  if (flags & 4) host.free_paragraphs = free_paragraphs;

  const unsigned fault = flags >> 4;
  FakePlatform::Fault f;
  f.error = fault_error;
  f.at_call = 1u + fault_arg;
  if (fault == 8) host.read_faults.push_back(f);
  if (fault == 9) host.write_faults.push_back(f);
  if (fault == 10) {
    f.short_write = true;
    host.write_faults.push_back(f);
  }
  if (fault == 11) host.create_fault_at = 1u + fault_arg % 4;
  if (fault == 12) host.open_fault_at = 1u + fault_arg % 2;
  if (fault == 13) {
    f.at_call.reset();
    f.name = "SFX.EXE";
    f.at_offset = fault_arg;
    host.read_faults.push_back(f);
  }
  const bool faulty = fault >= 8 && fault <= 13;
  host.fault_error = fault_error;

  sfx::Stub stub(host);
  stub.config.archive_offset = program_stub_size;
  std::strcpy(stub.config.fallback_name, "SFX.EXE");
  host.stub = &stub;
  const uint8_t status = sfx::stub_entry(stub);
  host.check_member_end();

  if (status != 0 && status != 1 && status != 2 && status != 7)
    fail("exit status", std::to_string(status));
  if (host.contents("SFX.EXE") != std::string(program.begin(), program.end()))
    fail("the program file changed");
  if (host.open_handles() > 2) fail("an output file was left open");
  for (const std::string& name : before) {
    bool touched = false;
    for (const std::string& c : host.created) touched = touched || c == name;
    if (!touched && host.contents(name) != std::string("old"))
      fail("a file not extracted changed:", name);
  }
  const std::string& console = host.console;
  uint8_t expected = status_from_messages(console);
  // A question nobody answered counts as a member not extracted.
  if (host.input_ended && expected < 1) expected = 1;
  const bool warned = contains(console, bad_header_warning);
  if (sanitized) {
    if (status != expected && !(expected == 0 && status == 1 && warned))
      fail("exit status disagrees with the messages:",
           std::to_string(status) + " vs " + std::to_string(expected));
  } else {
    // Messages may be forged, but a status needs its message.
    if (status == 7 && expected != 7) fail("status 7 without an error message");
    if (status == 2 && expected < 2) fail("status 2 without a memory message");
    if (status == 1 && expected < 1 && !warned) fail("status 1 without a damage message");
  }
  if (!faulty && status == 7) fail("status 7 without an injected fault");
  return 0;
}
