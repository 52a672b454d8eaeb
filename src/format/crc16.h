// CRC-16 (reflected polynomial 0xA001, initial value 0, no final inversion).
// Check value over "123456789": 0xBB3D. Several variants compute the same
// result; the fastest one this CPU runs is chosen once per process, and a
// caller may force another (tests and fuzzing cover each that way).
#ifndef SFX_FORMAT_CRC16_H_
#define SFX_FORMAT_CRC16_H_

#include <cstdint>
#include <span>

namespace sfx {

uint16_t crc16_update(uint16_t crc, uint16_t count, const uint8_t* data);
// The CRC-16 of a whole buffer of any length.
uint16_t crc16_of(std::span<const uint8_t> data);

enum class Crc16Variant : uint8_t {
  table,   // slicing by 8 tables; runs everywhere
  clmul,   // x86: carry-less multiplication folding, 4 lanes of 128 bits
  vclmul,  // x86: the same on 256-bit registers (AVX2 and VPCLMULQDQ)
  pmull,   // aarch64: carry-less multiplication folding with PMULL
};
inline constexpr Crc16Variant crc16_all_variants[] = {Crc16Variant::table, Crc16Variant::clmul,
                                                      Crc16Variant::vclmul, Crc16Variant::pmull};

// Makes the fastest variant this CPU runs the active one and returns it. The
// first CRC call does this by itself when nothing was chosen before.
Crc16Variant crc16_select();
// Makes `v` the active variant; false, and nothing changes, when this build
// or this CPU lacks it.
bool crc16_force(Crc16Variant v);
// The same by name ("table", "clmul", "vclmul", "pmull"); false for a name
// that is none of them.
bool crc16_force(const char* name);
Crc16Variant crc16_active();
const char* crc16_name(Crc16Variant v);

}  // namespace sfx

#endif  // SFX_FORMAT_CRC16_H_
