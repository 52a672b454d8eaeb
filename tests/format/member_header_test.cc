// The member header's field test: the marker, the method's range and the
// limits of its sizes.
#include "format/member_header.h"

#include <gtest/gtest.h>

namespace sfx {
namespace {

TEST(MemberHeader, Validity) {
  const struct {
    uint8_t marker;
    uint8_t method;
    uint32_t csize;
    uint32_t osize;
    bool valid;
  } cases[] = {
      {0x1A, 2, 10, 10, true},
      {0x1B, 2, 10, 10, false},
      {0x1A, 0, 0xFFFFFFFF, 0xFFFFFFFF, true},  // the end marker: nothing else looked at
      {0x1A, 1, 10, 10, true},
      {0x1A, 7, 10, 10, true},
      {0x1A, 11, 10, 10, true},
      {0x1A, 12, 10, 10, false},
      {0x1A, 255, 10, 10, false},
      {0x1A, 2, 2147483647u, 10, true},
      {0x1A, 2, 2147483648u, 10, false},
      {0x1A, 2, 10, 30081023, true},
      {0x1A, 2, 10, 30081024, false},
  };
  for (const auto& c : cases) {
    MemberHeader h{};
    h.set_marker(c.marker);
    h.set_method(c.method);
    h.set_csize(c.csize);
    h.set_osize(c.osize);
    EXPECT_EQ(header_is_valid(h), c.valid) << int(c.method) << " " << c.csize << " " << c.osize;
  }
}

}  // namespace
}  // namespace sfx
