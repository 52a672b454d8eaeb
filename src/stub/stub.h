// The stub's run-time state. The program keeps single instances (one
// header, one pending record, one set of buffers, one work area); they live
// in one Stub, which the frame passes down, so that tests can run many stubs
// in one process on fake platforms. The readers' part of it is the
// ArchiveReader the Stub is built on; the Stub is also the readers' report
// sink and prints each report on the console as it comes.
#ifndef SFX_STUB_STUB_H_
#define SFX_STUB_STUB_H_

#include <cstdint>

#include "archive/archive_reader.h"
#include "format/member_header.h"
#include "format/run_expander.h"
#include "platform/platform.h"

namespace sfx {

inline constexpr uint16_t dest_prefix_size = 80;
inline constexpr uint16_t path_size = 80;

// The configuration block. archive_offset and fallback_name are written into
// the program file by the builder (see format/stub_image.h); the other two are
// filled at start.
struct StubConfig {
  uint8_t overwrite_all = 0;               // /W given: replace without asking
  const uint8_t* env_location = nullptr;   // the environment block
  uint32_t archive_offset = 0;             // first member header in the program file
  char fallback_name[dos_name_size] = {};  // opened when the own path is unknown
};

struct Stub final : private ArchiveReport, ArchiveReader {
  explicit Stub(Platform& host) : ArchiveReader(host, *this), platform(host) {}

  Platform& platform;
  StubConfig config;

  // Exit status: 0 every member extracted or declined, 1 a member damaged or
  // not extracted, 2 memory, 7 file-service error.
  uint8_t exit_status = 0;

  // Start-up and main flow.
  char dest_prefix[dest_prefix_size] = {};
  uint8_t dest_too_long = 0;          // the last command-line word does not fit dest_prefix
  uint8_t help_asked = 0;             // a word --help, -h or /?: the usage text and nothing else
  uint8_t reading_member_header = 0;  // the member loop is reading a header
  uint8_t* work_area = nullptr;
  uint8_t* fast_area = nullptr;  // the decoders' fast-path memory, beside the plan (none on DOS)
  uint8_t* out_buf = nullptr;
  uint16_t out_buf_size = 0;
  Handle member_stream = invalid_handle;
  uint32_t next_member_pos = 0;

  // Extraction.
  Handle out_file = invalid_handle;
  RunExpander rle;  // method 3's state, carried from member to member

 private:
  // The readers' reports, printed at once (stub/console.cc).
  void bad_header() override;
  void skipped(uint32_t count) override;
  void read_error(uint16_t code) override;
  void comment_text(const uint8_t* text, uint16_t count) override;
  void comment_end() override;
};

// The program entry: command line, memory given back, exit_status 0, the run
// (or only the usage text when it was asked for). Returns exit_status, the
// process's return code.
uint8_t stub_entry(Stub& stub);
// Takes archive_offset and fallback_name from the configuration block in the
// program image (stub_config.cc), as the builder patched them.
void load_stub_config(Stub& stub);
void show_usage(Stub& stub);

void parse_command_line(Stub& stub);
void run_archive(Stub& stub, const char* dest_prefix);
// A block for a buffer and its size in bytes; size 0 means failure, reported.
struct Buffer {
  uint8_t* data;
  uint16_t size;
};
Buffer allocate_buffer(Stub& stub, uint16_t divisor);
const char* locate_program_file(Stub& stub);
void scan_archive(Stub& stub);

}  // namespace sfx

#endif  // SFX_STUB_STUB_H_
