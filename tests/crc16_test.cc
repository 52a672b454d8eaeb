#include "extract/crc16.h"

#include <gtest/gtest.h>

#include <cstring>

namespace sfx {
namespace {

TEST(Crc16, CheckValueAndChaining) {
  const char* digits = "123456789";
  const auto* data = reinterpret_cast<const uint8_t*>(digits);
  EXPECT_EQ(crc16_update(0, 9, data), 0xBB3D);
  // Fed in two pieces the result is the same; a count of 0 changes nothing.
  uint16_t crc = crc16_update(0, 4, data);
  crc = crc16_update(crc, 0, data);
  EXPECT_EQ(crc16_update(crc, 5, data + 4), 0xBB3D);
  EXPECT_EQ(crc16_update(0x1234, 0, nullptr), 0x1234);
}

// The eight-byte steps give the same register as one byte at a time, for
// every length and alignment of the tail.
TEST(Crc16, SlicedEqualsBytewise) {
  uint8_t data[300];
  for (size_t i = 0; i < sizeof data; ++i) data[i] = static_cast<uint8_t>(i * 131 + (i >> 3));
  for (uint16_t start : {0, 1, 3, 7}) {
    for (uint16_t n = 0; n < 280; n = static_cast<uint16_t>(n + 1 + n / 16)) {
      uint16_t bytewise = 0x5A5A;
      for (uint16_t i = 0; i < n; ++i) {
        bytewise ^= data[start + i];
        for (int k = 0; k < 8; ++k)
          bytewise = (bytewise & 1) ? (bytewise >> 1) ^ 0xA001 : bytewise >> 1;
      }
      EXPECT_EQ(crc16_update(0x5A5A, n, data + start), bytewise) << start << " " << n;
    }
  }
}

}  // namespace
}  // namespace sfx
