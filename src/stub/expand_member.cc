// The extraction driver: the member step (archive/member_step.h) with the
// stub's ends. Its source reads the member's data from member_stream into
// in_buf; its sink collects the output in out_buf and writes it when
// output_flush_threshold bytes or less are free (stored data straight from
// in_buf), and draws the ten-cell progress bar. The verdict becomes the
// console's line: "Finished. " once the last output is written, or what
// went wrong.
#include "archive/member_step.h"
#include "stub/console.h"
#include "stub/extract.h"

namespace sfx {
namespace {

constexpr uint8_t bar_empty = 0xB0;  // light shade
constexpr uint8_t bar_full = 0xDB;   // full block
constexpr uint16_t bar_width = 10;

void report_damaged(Stub& stub) {
  print_line(stub, "CRC mismatch, file damaged.");
  raise_exit_status(stub, 1);
}

void print_bytes(Stub& stub, uint8_t byte, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) stub.platform.console_out(byte);
}

// "Expanding ", the name, a blank, the empty bar, the cursor on its first cell.
void announce(Stub& stub) {
  const MemberHeader& header = stub.current_header;
  print_string(stub, "Expanding ");
  print_text(stub, header.name(), header.name_length());
  stub.platform.console_out(' ');
  print_bytes(stub, bar_empty, bar_width);
  print_bytes(stub, '\b', bar_width);
}

// The step's source and sink on the stub's platform.
struct StubIo {
  Stub& stub;
  const uint8_t* block;  // the output block: out_buf, or in_buf for stored members
  uint32_t osize;
  uint16_t out_fill = 0;
  uint16_t cells_drawn = 0;

  // Writes the output block's first out_fill bytes in one write. Returns 0
  // on success, else the error code (101 for a short write).
  uint16_t flush() {
    const DosResult r = stub.platform.write(stub.out_file, block, out_fill);
    if (!r.ok()) return r.error;
    if (r.value < out_fill) return dos_error::disk_full;
    out_fill = 0;
    return 0;
  }

  DosResult read(uint8_t* buffer, uint16_t count) {
    return stub.platform.read(stub.member_stream, buffer, count);
  }
  uint16_t put_stored(const uint8_t* /*in_buf*/, uint16_t count) {
    out_fill = count;
    return flush();
  }
  uint8_t* out_space(uint16_t& count, uint16_t& error) {
    uint16_t free = static_cast<uint16_t>(stub.out_buf_size - out_fill);
    if (free <= output_flush_threshold) {
      error = flush();
      if (error != 0) return nullptr;
      free = stub.out_buf_size;
    }
    count = free < decoder_output_max ? free : decoder_output_max;
    return stub.out_buf + out_fill;
  }
  void took(uint16_t count) { out_fill = static_cast<uint16_t>(out_fill + count); }
  void progress(uint32_t done) { show_progress(stub, cells_drawn, bar_width, osize, done); }
};

}  // namespace

bool method_supported(uint8_t method) { return find_storage_method(method) != nullptr; }

void show_progress(Stub& stub, uint16_t& cells_drawn, uint16_t width, uint32_t total,
                   uint32_t done) {
  while ((done >> 16) != 0 || (total >> 16) != 0) {
    done >>= 1;
    total >>= 1;
  }
  uint16_t cells = width;
  if (total != 0 && done < total) {
    // 16-bit operands: the product fits 32 bits and the quotient is below width.
    cells = static_cast<uint16_t>(done * width / total);
  }
  const uint16_t old = cells_drawn;
  cells_drawn = cells;
  if (cells > old) print_bytes(stub, bar_full, static_cast<uint16_t>(cells - old));
}

uint8_t expand_member(Stub& stub) {
  announce(stub);
  const MemberHeader& header = stub.current_header;
  const StorageMethod* entry = find_storage_method(header.method());
  if (entry == nullptr) return 0;  // turned away by extract_member already
  const bool stored = entry->decode == nullptr;
  StubIo io{stub, stored ? stub.in_buf : stub.out_buf, header.osize()};
  const MemberStep step{.method = *entry,
                        .context = {stub.work_area, &stub.rle, stub.fast_area},
                        .csize = header.csize(),
                        .osize = header.osize(),
                        .crc = header.crc(),
                        .in_buf = stub.in_buf,
                        .in_buf_size = stub.in_buf_size};
  const MemberOutcome r = run_member_step(step, io);
  switch (r.verdict) {
    case MemberVerdict::no_setup_byte: report_damaged(stub); return 0;
    case MemberVerdict::too_many_bits:
      print_string(stub, "Packed with too many bits (");
      print_decimal(stub, r.setup_byte);
      print_line(stub, ")");
      raise_exit_status(stub, 1);
      return 0;
    case MemberVerdict::read_failed:
    case MemberVerdict::write_failed: report_error(stub, r.error); return 0;
    default: break;
  }
  print_bytes(stub, '\b', io.cells_drawn);
  if (r.verdict == MemberVerdict::oversized || r.verdict == MemberVerdict::crc_mismatch) {
    report_damaged(stub);
    return 0;
  }
  // The CRC matches: a member shorter than its osize is extracted as it is.
  if (const uint16_t error = io.flush()) {
    report_error(stub, error);
    return 0;
  }
  print_line(stub, "Finished. ");
  return 1;
}

}  // namespace sfx
