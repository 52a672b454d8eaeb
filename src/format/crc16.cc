// CRC-16 over the decoded bytes: the table variant, which runs everywhere,
// and the variant set that every call of 32 bytes or more goes through.
//
// The first table is the standard one (entry i: the register after the byte
// i from 0); tables 1 to 7 give the effect of a byte followed by that many
// zero bytes, so eight bytes take one step of eight independent lookups
// instead of eight dependent ones. A build short of data space
// (SFX_CRC16_ONE_TABLE: the DOS program, whose one 64 KiB data segment holds
// the work area and both buffers too) keeps the first table alone and takes
// a byte a step.
#include "format/crc16.h"

#include <array>
#include <cstddef>

#include "format/crc16_variants.h"

namespace sfx {
namespace crc16_variants {
namespace {

#ifdef SFX_CRC16_ONE_TABLE
constexpr std::size_t slices = 1;
#else
constexpr std::size_t slices = 8;
#endif
using Tables = std::array<std::array<uint16_t, 256>, slices>;

constexpr Tables make_tables() {
  Tables t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
    t[0][i] = static_cast<uint16_t>(c);
  }
  for (std::size_t k = 1; k < slices; ++k)
    for (unsigned i = 0; i < 256; ++i)
      t[k][i] = static_cast<uint16_t>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
  return t;
}

constexpr Tables crc_tables = make_tables();

}  // namespace

uint16_t table(uint16_t crc, const uint8_t* data, size_t n) {
  const auto& t = crc_tables;
  unsigned c = crc;
#ifndef SFX_CRC16_ONE_TABLE
  for (; n >= 8; n -= 8, data += 8) {
    const unsigned x = c ^ (data[0] | data[1] << 8);
    c = t[7][x & 0xFF] ^ t[6][x >> 8] ^ t[5][data[2]] ^ t[4][data[3]] ^ t[3][data[4]] ^
        t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
  }
#endif
  for (; n > 0; --n) c = (c >> 8) ^ t[0][(c ^ *data++) & 0xFF];
  return static_cast<uint16_t>(c);
}

constinit VariantSet<all> set;

}  // namespace crc16_variants

namespace {

// Below this many bytes the folding variants' set-up and reduction cost about
// as much as the table (more at 16 and 24 bytes), so short calls go to the
// table straight, without the indirect call: they run as fast as before.
constexpr size_t short_input = 32;

uint16_t crc16_run(uint16_t crc, const uint8_t* data, size_t n) {
  if (n < short_input) return crc16_variants::table(crc, data, n);
  return crc16_variants::set.active()(crc, data, n);
}

}  // namespace

uint16_t crc16_update(uint16_t crc, uint16_t count, const uint8_t* data) {
  return crc16_run(crc, data, count);
}

uint16_t crc16_of(std::span<const uint8_t> data) { return crc16_run(0, data.data(), data.size()); }

}  // namespace sfx
