// The story of a run: parse the command line (or show the usage text when
// it asks for help), give back spare memory, plan the three memory blocks,
// find and open the program file, walk the member headers quietly to find
// the records behind the end marker, show the archive comment, then read
// each member header again and extract it.
#include "stub/stub.h"

#include <cstring>

#include "archive/ext_records.h"
#include "archive/member_header.h"
#include "codecs/m10/decoder.h"
#include "codecs/work_area.h"
#include "format/methods.h"
#include "stub/console.h"
#include "stub/extract.h"

namespace sfx {
namespace {

constexpr uint8_t tail_end = 0x0D;          // CR ends the command tail
constexpr uint16_t own_block_keep = 0x400;  // paragraphs kept of the program's own block
constexpr uint16_t buffer_reserve = 375;    // paragraphs left free behind each buffer
// Paragraphs of the largest buffer: a decoder call's input fills at most one.
constexpr uint16_t buffer_max = decoder_input_max / 16;
static_assert(buffer_max * 16 == decoder_input_max);

// The length of `word` when the tail at p holds exactly it as a whole word
// (ended by a byte of 0x20 or below), else 0.
uint16_t whole_word(const uint8_t* p, const char* word) {
  uint16_t n = 0;
  for (; word[n] != '\0'; ++n)
    if (p[n] != static_cast<uint8_t>(word[n])) return 0;
  return p[n] <= 0x20 ? n : 0;
}

}  // namespace

void parse_command_line(Stub& stub) {
  const uint8_t* p = stub.platform.command_tail();
  stub.config.env_location = stub.platform.environment_block();
  stub.config.overwrite_all = 0;
  stub.dest_too_long = 0;
  stub.help_asked = 0;
  uint16_t write_pos = 0;
  for (;;) {
    uint8_t c = *p;
    if (c == tail_end) break;
    if (c <= 0x20) {
      ++p;
      continue;
    }
    if (c == '/') {
      // "/?" alone asks for help; "/?x", like any other letter, is ignored.
      if (p[1] == '?' && (p[2] == ' ' || p[2] == tail_end)) stub.help_asked = 1;
      ++p;
      if (*p == 'W' || *p == 'w') {
        stub.config.overwrite_all = 1;
        ++p;
      }
      // Only a blank or the CR ends a switch word; a tab does not.
      while (*p != ' ' && *p != tail_end) ++p;
      continue;
    }
    uint16_t help_length = whole_word(p, "-h");
    if (help_length == 0) help_length = whole_word(p, "--help");
    if (help_length != 0) {
      stub.help_asked = 1;
      p += help_length;
      continue;
    }
    // A word: it replaces any earlier one from the start of dest_prefix.
    // Characters that do not fit are counted but not stored.
    uint32_t length = 0;
    uint8_t last = 0;
    while (*p > 0x20) {
      last = *p;
      if (length < dest_prefix_size - 1) stub.dest_prefix[length] = static_cast<char>(last);
      ++length;
      ++p;
    }
    const bool has_separator = last == '\\' || last == ':';
    const uint32_t needed = length + (has_separator ? 0 : 1);
    if (needed > dest_prefix_size - 1) {
      stub.dest_too_long = 1;
      write_pos = 0;
      continue;
    }
    stub.dest_too_long = 0;
    write_pos = static_cast<uint16_t>(length);
    if (!has_separator) stub.dest_prefix[write_pos++] = '\\';
  }
  stub.dest_prefix[write_pos] = '\0';
}

Buffer allocate_buffer(Stub& stub, uint16_t divisor) {
  uint16_t p = static_cast<uint16_t>(stub.platform.largest_free_block() / divisor);
  if (p >= buffer_reserve) {
    p = static_cast<uint16_t>((p - buffer_reserve) & ~0x1Fu);
    if (p >= 62) {
      if (p > buffer_max) p = buffer_max;
      uint8_t* block = stub.platform.allocate(p);
      if (block != nullptr) return {block, static_cast<uint16_t>(p * 16)};
    }
  }
  report_no_memory(stub);
  return {nullptr, 0};
}

const char* locate_program_file(Stub& stub) {
  if (stub.platform.major_version() < 3) return stub.config.fallback_name;
  // The own path stands behind the environment strings: find the NUL that
  // is directly followed by a second NUL, then skip that and the count word.
  const uint8_t* e = stub.config.env_location;
  while (!(e[0] == 0 && e[1] == 0)) ++e;
  return reinterpret_cast<const char*>(e + 4);
}

void scan_archive(Stub& stub) {
  const Handle first = stub.record_stream;
  stub.scan_quiet = 1;
  while (read_member_header(stub, first)) stub.platform.seek_set(first, member_end_position(stub));
  stub.scan_quiet = 0;
  // Right behind the two-byte end marker: the extended records.
  stub.platform.seek_set(first, add_saturated(stub.header_pos, 1));
  stub.comment_counter = 0;
  read_ext_record(stub);
  show_comment(stub);
}

void run_archive(Stub& stub, const char* dest_prefix) {
  Platform& host = stub.platform;
  const uint16_t work_paragraphs = static_cast<uint16_t>((m10_state_size() + 15) / 16);
  stub.work_area = host.allocate(work_paragraphs);
  if (stub.work_area == nullptr) {
    report_no_memory(stub);
    return;
  }
#ifndef SFX_WORK_AREA_ONLY
  // Beside the memory plan: the decoders' fast paths take nothing from it.
  // A build for a host without such memory (SFX_WORK_AREA_ONLY) has
  // decoders that need none.
  stub.fast_area = host.working_memory(fast_area_bytes);
  if (stub.fast_area == nullptr) {
    report_no_memory(stub);
    return;
  }
#endif
  const Buffer in = allocate_buffer(stub, 2);
  if (in.size == 0) return;
  stub.in_buf = in.data;
  stub.in_buf_size = in.size;
  const Buffer out = allocate_buffer(stub, 1);
  if (out.size == 0) return;
  stub.out_buf = out.data;
  stub.out_buf_size = out.size;

  const char* name = locate_program_file(stub);
  stub.record_stream = open_read(stub, name);
  if (stub.record_stream == invalid_handle) return;
  host.seek_set(stub.record_stream, stub.config.archive_offset);
  scan_archive(stub);

  stub.member_stream = open_read(stub, name);
  if (stub.member_stream == invalid_handle) return;
  stub.next_member_pos = stub.config.archive_offset;
  do {
    host.seek_set(stub.member_stream, stub.next_member_pos);
    stub.reading_member_header = 1;
    const bool found = read_member_header(stub, stub.member_stream);
    stub.reading_member_header = 0;
    if (!found) return;
    show_comment(stub);
    stub.next_member_pos =
        add_saturated(host.seek_forward(stub.member_stream, 0).value, stub.current_header.csize());
    extract_member(stub, dest_prefix);
  } while (stub.exit_status < 2);
}

void show_usage(Stub& stub) {
  static const char* const lines[] = {
      "This program holds an archive. Run, it shows the archive's comment and",
      "extracts every file into the current directory, or into DIRECTORY (which",
      "must exist; a directory named -h is written ./-h).",
      "",
      "  program [/W] [DIRECTORY]",
      "",
      "  /W  replace existing files without asking (else Y or N for each)",
      "",
      "Exit status: 0 every file extracted or declined; 1 a file damaged or not",
      "extracted (could not be opened, not supported, unsafe); 2 not enough",
      "memory; 7 a read or write error.",
  };
  for (const char* line : lines) print_line(stub, line);
}

uint8_t stub_entry(Stub& stub) {
  parse_command_line(stub);
  stub.exit_status = 0;
  if (stub.help_asked) {
    show_usage(stub);
    return stub.exit_status;
  }
  stub.platform.resize_own_block(own_block_keep);
  // An argument the tail split into words would put the files somewhere
  // the user never named.
  const bool split = stub.platform.tail_splits_an_argument();
  if (split || stub.dest_too_long) {
    print_line(stub, split ? "Destination directory name cannot hold blanks or control characters."
                           : "Destination directory name too long.");
    if (split) print_line(stub, "Usage: program [/W] [DIRECTORY]; --help tells more.");
    raise_exit_status(stub, 1);
    return stub.exit_status;
  }
  if (stub.platform.destination_is_device(stub.dest_prefix)) {
    print_line(stub, "Destination is a device, not a directory.");
    raise_exit_status(stub, 1);
    return stub.exit_status;
  }
  run_archive(stub, stub.dest_prefix);
  settle_outputs(stub, true);
  return stub.exit_status;
}

}  // namespace sfx
