// CRC-16 (reflected polynomial 0xA001, initial value 0, no final inversion).
// Check value over "123456789": 0xBB3D. Several variants compute the same
// result (format/crc16_variants.h); the fastest one this CPU runs is chosen
// on the first call.
#ifndef SFX_FORMAT_CRC16_H_
#define SFX_FORMAT_CRC16_H_

#include <cstdint>
#include <span>

namespace sfx {

uint16_t crc16_update(uint16_t crc, uint16_t count, const uint8_t* data);
// The CRC-16 of a whole buffer of any length.
uint16_t crc16_of(std::span<const uint8_t> data);

}  // namespace sfx

#endif  // SFX_FORMAT_CRC16_H_
