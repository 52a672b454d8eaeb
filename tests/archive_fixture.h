// Small archives built in code for the stub's tests, and a one-call run of
// a whole stub on the fake platform.
#ifndef SFX_TESTS_ARCHIVE_FIXTURE_H_
#define SFX_TESTS_ARCHIVE_FIXTURE_H_

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "format/crc16.h"
#include "format/ext_record.h"
#include "format/member_header.h"
#include "platform/fake/fake_platform.h"
#include "sfxbuild/archive_writer.h"
#include "stub/stub.h"

namespace sfx::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline void append(Bytes& to, const Bytes& more) {
  const size_t old = to.size();
  to.resize(old + more.size());
  if (!more.empty()) std::memcpy(to.data() + old, more.data(), more.size());
}

struct MemberSpec {
  std::string name;
  uint8_t method = 2;
  Bytes stored;            // the data as it follows the header
  Bytes original;          // the data as extracted (CRC and osize come from it)
  uint16_t date = 0x5A21;  // 2025-01-01
  uint16_t time = 0x6000;  // 12:00:00
  int64_t csize = -1;      // overrides stored.size() when set
  int64_t crc = -1;        // overrides the CRC when set
  int64_t osize = -1;      // overrides original.size() when set
};

inline MemberSpec stored(const std::string& name, const std::string& text) {
  MemberSpec m;
  m.name = name;
  m.stored = bytes_of(text);
  m.original = m.stored;
  return m;
}

inline Bytes header_bytes(const MemberSpec& m) {
  MemberHeader h{};
  h.set_marker(header_marker);
  h.set_method(m.method);
  std::memset(h.mutable_name(), 0, MemberHeader::name_size);
  std::memcpy(h.mutable_name(), m.name.data(), std::min<size_t>(m.name.size(), 13));
  h.set_csize(m.csize >= 0 ? static_cast<uint32_t>(m.csize)
                           : static_cast<uint32_t>(m.stored.size()));
  h.set_date(m.date);
  h.set_time(m.time);
  h.set_crc(m.crc >= 0 ? static_cast<uint16_t>(m.crc) : crc16_of(m.original));
  h.set_osize(m.osize >= 0 ? static_cast<uint32_t>(m.osize)
                           : static_cast<uint32_t>(m.original.size()));
  Bytes b(MemberHeader::size);
  std::memcpy(b.data(), h.raw, MemberHeader::size);
  return b;
}

inline Bytes member_bytes(const MemberSpec& m) {
  Bytes b = header_bytes(m);
  append(b, m.stored);
  return b;
}

inline Bytes end_marker() { return {0x1A, 0x00}; }

inline Bytes record(uint8_t type, uint16_t index, const Bytes& body) {
  ExtRecordHeader r{};
  r.set_marker(record_marker);
  r.set_type(type);
  r.set_index(index);
  r.set_length(static_cast<uint32_t>(body.size()));
  Bytes b(ExtRecordHeader::size);
  std::memcpy(b.data(), r.raw, ExtRecordHeader::size);
  append(b, body);
  return b;
}

inline Bytes comment(uint16_t index, const std::string& text) {
  return record(record_comment, index, bytes_of(text));
}

inline Bytes records_end() { return {0xFE, 0x00}; }

inline Bytes archive_of(const std::vector<MemberSpec>& members, const Bytes& tail = records_end()) {
  Bytes a;
  for (const MemberSpec& m : members) append(a, member_bytes(m));
  append(a, end_marker());
  append(a, tail);
  return a;
}

// The console line of a member that extracts well.
inline std::string finished_line(const std::string& name) {
  return "Expanding " + name + " " + std::string(10, '\xB0') + std::string(10, '\b') +
         std::string(10, '\xDB') + std::string(10, '\b') + "Finished. \r\n";
}

inline constexpr uint32_t fake_stub_size = 100;

// A fake host whose program file SFX.EXE is 100 bytes of stub and then the
// archive; Host is FakePlatform or a test's host built on it.
template <class Host>
struct FakeRunOn {
  Host host;
  uint8_t status = 0;

  explicit FakeRunOn(const Bytes& archive, const std::string& tail = "") {
    Bytes program(fake_stub_size, 0x4D);
    append(program, archive);
    host.files["SFX.EXE"].data = program;
    host.tail = tail;
  }

  uint8_t run() {
    Stub stub(host);
    stub.config.archive_offset = fake_stub_size;
    std::strcpy(stub.config.fallback_name, "SFX.EXE");
    status = stub_entry(stub);
    return status;
  }
};
using FakeRun = FakeRunOn<FakePlatform>;

}  // namespace sfx::testing

#endif  // SFX_TESTS_ARCHIVE_FIXTURE_H_
