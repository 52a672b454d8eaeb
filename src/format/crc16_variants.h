// The CRC-16 variants behind crc16_update, each callable directly (the tests
// and the bench use them so). Each takes any length; the folding variants
// hand input that is too short for them to the table.
#ifndef SFX_FORMAT_CRC16_VARIANTS_H_
#define SFX_FORMAT_CRC16_VARIANTS_H_

#include <cstddef>
#include <cstdint>

#include "format/crc16.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define SFX_CRC16_X86 1
#elif defined(__GNUC__) && defined(__aarch64__) && defined(__ARM_NEON) && \
    (defined(__linux__) || defined(__ARM_FEATURE_AES) || defined(__ARM_FEATURE_CRYPTO))
#define SFX_CRC16_ARM 1
#endif

namespace sfx::crc16_variants {

using Impl = uint16_t (*)(uint16_t crc, const uint8_t* data, size_t n);

// The function of `v`; nullptr when this build or this CPU lacks it.
Impl usable_impl(Crc16Variant v);

uint16_t table(uint16_t crc, const uint8_t* data, size_t n);

#ifdef SFX_CRC16_X86
bool cpu_has_clmul();
bool cpu_has_vclmul();
uint16_t clmul(uint16_t crc, const uint8_t* data, size_t n);
uint16_t vclmul(uint16_t crc, const uint8_t* data, size_t n);
#endif

#ifdef SFX_CRC16_ARM
bool cpu_has_pmull();
uint16_t pmull(uint16_t crc, const uint8_t* data, size_t n);
#endif

}  // namespace sfx::crc16_variants

#endif  // SFX_FORMAT_CRC16_VARIANTS_H_
