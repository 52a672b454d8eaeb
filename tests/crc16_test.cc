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

}  // namespace
}  // namespace sfx
