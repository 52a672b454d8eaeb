// One member's data from its set-up byte to its verdict: the step that the
// stub's extraction driver (stub/expand_member.cc) and the tools' member
// check (archive/member_check.h) both run. The set-up byte is read and
// checked, the data is read in chunks as large as the input buffer and
// decoded through the method table, the output is handed on call by call
// and kept in the CRC-16; a member that produces more than its osize is
// damaged and stops there, before a byte past osize is handed on, so a
// small member cannot fill a disk. Where the bytes come from and where the
// output goes is the caller's Io; what a verdict shows is the caller's too.
#ifndef SFX_ARCHIVE_MEMBER_STEP_H_
#define SFX_ARCHIVE_MEMBER_STEP_H_

#include <cstdint>

#include "codecs/method_table.h"
#include "format/crc16.h"
#include "format/methods.h"
#include "platform/platform.h"

namespace sfx {

enum class MemberVerdict : uint8_t {
  // The step's:
  sound,          // osize bytes, and the CRC-16 matches
  too_short,      // the CRC-16 matches, but fewer bytes than osize
  crc_mismatch,   // the CRC-16 does not match (the size then goes unchecked)
  oversized,      // more than osize bytes; nothing past osize was handed on
  no_setup_byte,  // the method's data begins with a set-up byte, and there is none
  too_many_bits,  // the set-up byte is above the method's limit
  read_failed,    // the source failed; error is its code
  write_failed,   // the sink failed; error is its code
  // The tools' member check adds, before the step:
  not_supported,  // the method table has no entry for the method
  past_end,       // the member's data runs past the end of the file
};

struct MemberOutcome {
  MemberVerdict verdict = MemberVerdict::sound;
  uint8_t setup_byte = 0;  // too_many_bits: the byte read
  uint16_t error = 0;      // read_failed, write_failed: the code of the source or the sink
  uint32_t produced = 0;   // the bytes handed on
};

// What the step is given of a member and where it reads its data into.
struct MemberStep {
  const StorageMethod& method;
  DecoderContext context;
  uint32_t csize;  // the data's size, the set-up byte included
  uint32_t osize;
  uint16_t crc;
  uint8_t* in_buf;
  uint16_t in_buf_size;
};

// Runs the member. Io provides
//   DosResult read(uint8_t* buffer, uint16_t count);
//       the member's next bytes, fewer only at the end of the file;
//   uint16_t put_stored(const uint8_t* data, uint16_t count);
//       stored data, straight from the input buffer: 0, or the error code;
//   uint8_t* out_space(uint16_t& count, uint16_t& error);
//       where the next call's output goes and (into count) how much fits,
//       above output_flush_threshold and at most decoder_output_max
//       (format/methods.h); nullptr with error set when making room failed;
//   void took(uint16_t count);
//       the call's output, at out_space's place, is the sink's now;
//   void progress(uint32_t done);
//       the bytes produced so far, told after each piece (a piece that
//       passes osize is told, then the member stops).
// Stored data is its own output. A decoder that neither consumes nor
// produces at the end of the input would be called forever: its member ends
// there and the CRC decides.
template <typename Io>
MemberOutcome run_member_step(const MemberStep& m, Io& io) {
  MemberOutcome out;
  uint32_t csize = m.csize;
  if (m.method.setup_limit != 0) {
    // csize 0 holds no set-up byte: nothing is read (the bytes there belong
    // to the next header).
    if (csize == 0) return {MemberVerdict::no_setup_byte};
    const DosResult r = io.read(&out.setup_byte, 1);
    if (!r.ok()) return {MemberVerdict::read_failed, 0, r.error};
    if (r.value == 0) return {MemberVerdict::no_setup_byte};
    if (out.setup_byte > m.method.setup_limit) {
      out.verdict = MemberVerdict::too_many_bits;
      return out;
    }
    --csize;
  }
  // Locals that no decoder call can change, so the loop keeps them in registers.
  const DecoderContext context = m.context;
  const MethodDecode decode = m.method.decode;
  uint8_t* const in_buf = m.in_buf;
  const uint16_t in_buf_size = m.in_buf_size;
  const uint32_t osize = m.osize;
  if (m.method.init != nullptr) m.method.init(context, out.setup_byte);

  const bool stored = decode == nullptr;
  uint16_t crc = 0;
  uint32_t read_total = 0;
  uint32_t produced_total = 0;
  uint8_t done = 0;
  bool oversized = false;  // produced_total passed osize: the member is damaged

  while (!done && !oversized) {
    const uint32_t left = csize - read_total;
    const uint16_t request = left < in_buf_size ? static_cast<uint16_t>(left) : in_buf_size;
    const DosResult r = io.read(in_buf, request);
    if (!r.ok()) return {MemberVerdict::read_failed, out.setup_byte, r.error, produced_total};
    const uint16_t got = static_cast<uint16_t>(r.value);
    read_total += got;
    const uint8_t final = (got == 0 || read_total == csize) ? 1 : 0;

    if (stored) {
      if (got > osize - produced_total) {
        // Nothing of a chunk that would pass osize is handed on.
        io.progress(produced_total + got);
        oversized = true;
        break;
      }
      if (const uint16_t error = io.put_stored(in_buf, got))
        return {MemberVerdict::write_failed, out.setup_byte, error, produced_total};
      done = final;
      crc = crc16_update(crc, got, in_buf);
      produced_total += got;
      io.progress(produced_total);
      continue;
    }

    uint16_t chunk_left = got;
    uint16_t input_pos = 0;
    for (;;) {
      uint16_t out_count = 0;
      uint16_t error = 0;
      uint8_t* const output = io.out_space(out_count, error);
      if (output == nullptr)
        return {MemberVerdict::write_failed, out.setup_byte, error, produced_total};
      uint16_t in_count = chunk_left;
      done = decode(context, in_buf + input_pos, in_count, output, out_count, final);
      if (out_count > osize - produced_total) {
        // The call's output is never handed on.
        io.progress(produced_total + out_count);
        oversized = true;
        break;
      }
      if (final && in_count == 0 && out_count == 0) done = 1;
      io.took(out_count);
      input_pos = static_cast<uint16_t>(input_pos + in_count);
      crc = crc16_update(crc, out_count, output);
      produced_total += out_count;
      io.progress(produced_total);
      if (done) break;
      chunk_left = static_cast<uint16_t>(chunk_left - in_count);
      if (chunk_left == 0) break;
    }
  }

  out.produced = produced_total;
  if (oversized) {
    out.verdict = MemberVerdict::oversized;
  } else if (crc != m.crc) {
    out.verdict = MemberVerdict::crc_mismatch;
  } else if (produced_total != osize) {
    out.verdict = MemberVerdict::too_short;
  }
  return out;
}

}  // namespace sfx

#endif  // SFX_ARCHIVE_MEMBER_STEP_H_
