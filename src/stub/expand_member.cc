// The extraction driver: reads the member's compressed data in chunks as
// large as in_buf, feeds them to the decoder of the method's table entry
// under the DecoderCall protocol, collects the output in out_buf and writes
// it when 500 bytes or less are free, keeps the CRC-16 and the ten-cell
// progress bar, and checks the CRC at the end. Stored members are written
// straight from in_buf. A member that produces more than its header's osize
// is damaged: it fails at once, before a byte past osize is written, so a
// small member cannot fill the disk.
#include "codecs/method_table.h"
#include "format/crc16.h"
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

// The set-up byte in front of a member's data (method 8's code width),
// checked against its limit; csize then counts the data behind it. A csize
// of 0 holds no set-up byte: the member is damaged and nothing is read (the
// bytes there belong to the next header).
bool read_setup_byte(Stub& stub, uint8_t limit, uint8_t& byte) {
  if (stub.current_header.csize() == 0) {
    report_damaged(stub);
    return false;
  }
  const DosResult r = stub.platform.read(stub.member_stream, &byte, 1);
  if (!r.ok()) {
    report_error(stub, r.error);
    return false;
  }
  if (r.value == 0) {
    report_damaged(stub);
    return false;
  }
  if (byte > limit) {
    print_string(stub, "Packed with too many bits (");
    print_decimal(stub, byte);
    print_line(stub, ")");
    raise_exit_status(stub, 1);
    return false;
  }
  stub.current_header.set_csize(stub.current_header.csize() - 1);
  return true;
}

// The working state of one expand_member run.
struct Driver {
  Stub& stub;
  const uint8_t* block;  // the output block: out_buf, or in_buf for stored members
  uint16_t out_fill = 0;
};

// Writes the output block's first out_fill bytes in one write. Returns 0 on
// success, else the error code (101 for a short write).
uint16_t flush_output(Driver& d) {
  const DosResult r = d.stub.platform.write(d.stub.out_file, d.block, d.out_fill);
  if (!r.ok()) return r.error;
  if (r.value < d.out_fill) return dos_error::disk_full;
  d.out_fill = 0;
  return 0;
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
  const uint8_t method = stub.current_header.method();
  const StorageMethod* entry = find_storage_method(method);
  if (entry == nullptr) return 0;  // turned away by extract_member already
  uint8_t setup_byte = 0;
  if (entry->setup_limit != 0 && !read_setup_byte(stub, entry->setup_limit, setup_byte)) return 0;
  const DecoderContext context{stub.work_area, &stub.rle, stub.fast_area};
  if (entry->init != nullptr) entry->init(context, setup_byte);

  Platform& host = stub.platform;
  const bool stored = entry->decode == nullptr;
  Driver d{stub, stored ? stub.in_buf : stub.out_buf};
  const uint32_t csize = stub.current_header.csize();
  const uint32_t osize = stub.current_header.osize();
  uint16_t cells_drawn = 0;
  uint16_t crc = 0;
  uint32_t read_total = 0;
  uint32_t produced_total = 0;
  uint8_t done = 0;
  bool oversized = false;  // produced_total passed osize: the member is damaged

  while (!done && !oversized) {
    const uint32_t left = csize - read_total;
    const uint16_t request =
        left < stub.in_buf_size ? static_cast<uint16_t>(left) : stub.in_buf_size;
    const DosResult r = host.read(stub.member_stream, stub.in_buf, request);
    if (!r.ok()) {
      report_error(stub, r.error);
      return 0;
    }
    const uint16_t got = static_cast<uint16_t>(r.value);
    read_total += got;
    const uint8_t final = (got == 0 || read_total == csize) ? 1 : 0;

    if (stored) {
      if (got > osize - produced_total) {
        // Nothing of a chunk that would pass osize is written.
        show_progress(stub, cells_drawn, bar_width, osize, produced_total + got);
        oversized = true;
        break;
      }
      d.out_fill = got;
      if (const uint16_t error = flush_output(d)) {
        report_error(stub, error);
        return 0;
      }
      done = final;
      crc = crc16_update(crc, got, stub.in_buf);
      produced_total += got;
      show_progress(stub, cells_drawn, bar_width, osize, produced_total);
      continue;
    }

    uint16_t chunk_left = got;
    uint16_t input_pos = 0;
    for (;;) {
      uint16_t free = static_cast<uint16_t>(stub.out_buf_size - d.out_fill);
      if (free <= output_flush_threshold) {
        if (const uint16_t error = flush_output(d)) {
          report_error(stub, error);
          return 0;
        }
        free = stub.out_buf_size;
      }
      uint16_t out_count = free < decoder_output_max ? free : decoder_output_max;
      uint16_t in_count = chunk_left;
      uint8_t* const output = stub.out_buf + d.out_fill;
      done = entry->decode(context, stub.in_buf + input_pos, in_count, output, out_count, final);
      if (out_count > osize - produced_total) {
        // The call's output stays in out_buf, never written.
        show_progress(stub, cells_drawn, bar_width, osize, produced_total + out_count);
        oversized = true;
        break;
      }
      // A decoder that neither consumes nor produces at the end of the input
      // would be called forever: its member ends here and the CRC decides.
      if (final && in_count == 0 && out_count == 0) done = 1;
      d.out_fill = static_cast<uint16_t>(d.out_fill + out_count);
      input_pos = static_cast<uint16_t>(input_pos + in_count);
      crc = crc16_update(crc, out_count, output);
      produced_total += out_count;
      show_progress(stub, cells_drawn, bar_width, osize, produced_total);
      if (done) break;
      chunk_left = static_cast<uint16_t>(chunk_left - in_count);
      if (chunk_left == 0) break;
    }
  }

  print_bytes(stub, '\b', cells_drawn);
  if (oversized || crc != stub.current_header.crc()) {
    report_damaged(stub);
    return 0;
  }
  if (const uint16_t error = flush_output(d)) {
    report_error(stub, error);
    return 0;
  }
  print_line(stub, "Finished. ");
  return 1;
}

}  // namespace sfx
