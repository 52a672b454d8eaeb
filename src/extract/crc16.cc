// CRC-16 over the decoded bytes. The first table is the standard one (entry
// i: the register after the byte i from 0); tables 1 to 7 give the effect of
// a byte followed by that many zero bytes, so eight bytes take one step of
// eight independent lookups instead of eight dependent ones.
#include "extract/crc16.h"

#include <array>
#include <cstddef>

namespace sfx {
namespace {

using Tables = std::array<std::array<uint16_t, 256>, 8>;

constexpr Tables make_tables() {
  Tables t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
    t[0][i] = static_cast<uint16_t>(c);
  }
  for (std::size_t k = 1; k < 8; ++k)
    for (unsigned i = 0; i < 256; ++i)
      t[k][i] = static_cast<uint16_t>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
  return t;
}

constexpr Tables crc_tables = make_tables();

}  // namespace

uint16_t crc16_update(uint16_t crc, uint16_t count, const uint8_t* data) {
  const auto& t = crc_tables;
  unsigned c = crc;
  for (; count >= 8; count = static_cast<uint16_t>(count - 8), data += 8) {
    const unsigned x = c ^ (data[0] | data[1] << 8);
    c = t[7][x & 0xFF] ^ t[6][x >> 8] ^ t[5][data[2]] ^ t[4][data[3]] ^ t[3][data[4]] ^
        t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
  }
  for (; count > 0; --count) c = (c >> 8) ^ t[0][(c ^ *data++) & 0xFF];
  return static_cast<uint16_t>(c);
}

uint16_t crc16_of(std::span<const uint8_t> data) {
  uint16_t crc = 0;
  for (size_t at = 0; at < data.size();) {
    const size_t n = data.size() - at < 0x8000 ? data.size() - at : 0x8000;
    crc = crc16_update(crc, static_cast<uint16_t>(n), data.data() + at);
    at += n;
  }
  return crc;
}

}  // namespace sfx
