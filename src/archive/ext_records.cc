// The extended records behind the end marker. One record is pending at a
// time; show_comment compares its index with the slot counter, prints the
// comment through in_buf when it is due and only then reads the next one.
#include "archive/ext_records.h"

#include "frame/console.h"
#include "frame/stub.h"

namespace sfx {
namespace {

// The record header after its marker: type, index and length.
constexpr uint16_t record_tail_size = ExtRecordHeader::size - 1;

}  // namespace

bool read_ext_record(Stub& stub) {
  Platform& host = stub.platform;
  const Handle stream = stub.record_stream;
  ExtRecordHeader& rec = stub.current_record;
  for (;;) {
    stub.header_pos = host.seek_forward(stream, 0).value + 1;
    rec.set_index(0xFFFF);
    DosResult r = host.read(stream, rec.raw, ExtRecordHeader::size);
    if (!r.ok()) {
      report_error(stub, r.error);
      return false;
    }
    if (r.value < ExtRecordHeader::size) return false;  // the records end here

    if (rec.marker() != record_marker) {
      print_line(stub, "Warning!  Encountered bad archive header!");
      const uint32_t start = stub.header_pos;
      host.seek_set(stream, stub.header_pos);
      for (;;) {
        uint8_t byte = 0;
        r = host.read(stream, &byte, 1);
        if (!r.ok()) {
          report_error(stub, r.error);
          return false;
        }
        if (r.value == 0) return false;
        if (byte == record_marker) break;
      }
      stub.header_pos = host.seek_forward(stream, 0).value;
      r = host.read(stream, rec.raw + 1, record_tail_size);
      if (!r.ok()) {
        report_error(stub, r.error);
        return false;
      }
      if (r.value < record_tail_size) return false;
      print_string(stub, "Skipped ");
      print_decimal(stub, stub.header_pos - start);
      print_line(stub, " bytes.");
      // The record found is used as it stands.
    }

    if (rec.type() == record_end) return false;
    if (rec.type() == record_comment) return true;
    host.seek_forward(stream, rec.length());  // another type: pass over its body
  }
}

void show_comment(Stub& stub) {
  const uint16_t slot = stub.comment_counter;
  stub.comment_counter = static_cast<uint16_t>(slot + 1);
  ExtRecordHeader& rec = stub.current_record;
  if (slot != rec.index()) return;

  // One byte of in_buf is kept for the NUL behind each chunk.
  const uint16_t chunk_max = static_cast<uint16_t>(stub.in_buf_size - 1);
  while (rec.length() != 0) {
    const uint16_t chunk =
        rec.length() < chunk_max ? static_cast<uint16_t>(rec.length()) : chunk_max;
    const DosResult r = stub.platform.read(stub.record_stream, stub.in_buf, chunk);
    if (!r.ok()) {
      report_error(stub, r.error);
      return;
    }
    if (r.value == 0) break;
    stub.in_buf[r.value] = 0;
    rec.set_length(rec.length() - r.value);
    print_string(stub, reinterpret_cast<const char*>(stub.in_buf));
  }
  print_line(stub, "");
  read_ext_record(stub);
}

}  // namespace sfx
