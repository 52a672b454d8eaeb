// The CRC-16 of the DOS program: one 256-entry table, made on the first
// call, in place of the hosted build's variants (eight tables and CPU
// folding), which a small real-mode program has no room for.
#include "format/crc16.h"

namespace sfx {
namespace {

uint16_t table[256];  // zeroed data: entry 1 is 0 only until the table is made

void make_table() {
  for (unsigned i = 0; i < 256; ++i) {
    unsigned c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
    table[i] = static_cast<uint16_t>(c);
  }
}

}  // namespace

uint16_t crc16_update(uint16_t crc, uint16_t count, const uint8_t* data) {
  if (table[1] == 0) make_table();
  for (; count != 0; --count)
    crc = static_cast<uint16_t>((crc >> 8) ^ table[(crc ^ *data++) & 0xFF]);
  return crc;
}

}  // namespace sfx
