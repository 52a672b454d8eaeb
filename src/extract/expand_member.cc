// The extraction driver: reads the member's compressed data in chunks as
// large as in_buf, feeds them to the method's decoder under the DecoderCall
// protocol, collects the output in out_buf and writes it when 500 bytes or
// less are free, keeps the CRC-16 and the ten-cell progress bar, and checks
// the CRC at the end. Stored members are written straight from in_buf.
#include "decoders/lzw_decoder.h"
#include "decoders/m10_decoder.h"
#include "decoders/m11_decoder.h"
#include "decoders/rle_decoder.h"
#include "extract/crc16.h"
#include "extract/extract.h"
#include "frame/console.h"

namespace sfx {
namespace {

constexpr uint8_t bar_empty = 0xB0;  // light shade
constexpr uint8_t bar_full = 0xDB;   // full block
constexpr uint16_t bar_width = 10;
constexpr uint16_t flush_threshold = 500;  // write out_buf when this much or less is free
constexpr uint16_t max_out_count = 4096;
constexpr uint8_t max_lzw_width = 13;

// Set-up before the first chunk; false when the member cannot start.
using InitFn = bool (*)(Stub&);
using DecodeFn = uint8_t (*)(Stub&, const uint8_t*, uint16_t&, uint8_t*, uint16_t&, uint8_t);

bool init_rle(Stub& s) {
  rle_init(s.rle);
  return true;
}
uint8_t decode_rle(Stub& s, const uint8_t* in, uint16_t& ic, uint8_t* out, uint16_t& oc,
                   uint8_t final) {
  return rle_decode(s.rle, in, ic, out, oc, final);
}
bool init_lzw13(Stub& s) {
  lzw_init(s.work_area, 13, 0);
  return true;
}
uint8_t decode_lzw(Stub& s, const uint8_t* in, uint16_t& ic, uint8_t* out, uint16_t& oc,
                   uint8_t final) {
  return lzw_decode(in, ic, out, oc, s.work_area, final);
}
bool init_m10(Stub& s) {
  m10_init(s.work_area);
  return true;
}
uint8_t decode_m10(Stub& s, const uint8_t* in, uint16_t& ic, uint8_t* out, uint16_t& oc,
                   uint8_t final) {
  return m10_decode(in, ic, out, oc, s.work_area, final);
}
bool init_m11(Stub& s) {
  m11_init(s.work_area);
  return true;
}
uint8_t decode_m11(Stub& s, const uint8_t* in, uint16_t& ic, uint8_t* out, uint16_t& oc,
                   uint8_t final) {
  return m11_decode(in, ic, out, oc, s.work_area, final);
}

// Method 8: the width byte in front of the code stream, checked.
bool init_lzw_width_byte(Stub& stub) {
  uint8_t width = 0;
  const DosResult r = stub.platform.read(stub.member_stream, &width, 1);
  if (!r.ok()) {
    report_error(stub, r.error);
    return false;
  }
  if (r.value == 0) {
    print_line(stub, "CRC mismatch, file damaged.");
    raise_exit_status(stub, 1);
    return false;
  }
  if (width > max_lzw_width) {
    print_string(stub, "Packed with too many bits (");
    print_decimal(stub, width);
    print_line(stub, ")");
    raise_exit_status(stub, 1);
    return false;
  }
  lzw_init(stub.work_area, width, 1);
  stub.current_header.set_csize(stub.current_header.csize() - 1);
  return true;
}

// Methods and their decoders. Method 2 has none: each chunk is the output.
struct DecoderEntry {
  uint8_t method;
  InitFn init;
  DecodeFn decode;
};
constexpr DecoderEntry decoder_table[] = {
    {2, nullptr, nullptr},       {3, init_rle, decode_rle},  {8, init_lzw_width_byte, decode_lzw},
    {9, init_lzw13, decode_lzw}, {10, init_m10, decode_m10}, {11, init_m11, decode_m11},
};

const DecoderEntry* find_decoder(uint8_t method) {
  for (const DecoderEntry& entry : decoder_table)
    if (entry.method == method) return &entry;
  return nullptr;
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

bool method_supported(uint8_t method) { return find_decoder(method) != nullptr; }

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
  const DecoderEntry* entry = find_decoder(method);
  if (entry == nullptr) return 0;  // turned away by extract_member already
  if (entry->init != nullptr && !entry->init(stub)) return 0;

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

  while (!done) {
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
      if (free <= flush_threshold) {
        if (const uint16_t error = flush_output(d)) {
          report_error(stub, error);
          return 0;
        }
        free = stub.out_buf_size;
      }
      uint16_t out_count = free < max_out_count ? free : max_out_count;
      uint16_t in_count = chunk_left;
      uint8_t* const output = stub.out_buf + d.out_fill;
      done = entry->decode(stub, stub.in_buf + input_pos, in_count, output, out_count, final);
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
  if (crc != stub.current_header.crc()) {
    print_line(stub, "CRC mismatch, file damaged.");
    raise_exit_status(stub, 1);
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
