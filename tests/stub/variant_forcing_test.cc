// The environment forces CPU variants in the test build of the stub only:
// no shipped stub holds the variables' names.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_files.h"

namespace sfx {
namespace {

bool holds(const testing::Bytes& program, const std::string& text) {
  return std::search(program.begin(), program.end(), text.begin(), text.end()) != program.end();
}

TEST(VariantForcing, OnlyTheTestStubReadsTheEnvironment) {
  std::vector<std::string> shipped = {SFXSTUB_PATH, SFXSTUB_RELEASE_PATH};
#ifdef SFX_EMBEDDED_WINDOWS_STUB
  shipped.push_back(SFXSTUB_WINDOWS_PATH);
#endif
  for (const char* variable : {"SFX_CRC16", "SFX_M10_SCAN"}) {
    EXPECT_TRUE(holds(testing::read_bytes(SFXSTUB_TEST_PATH), variable)) << variable;
    for (const std::string& stub : shipped)
      EXPECT_FALSE(holds(testing::read_bytes(stub), variable)) << stub << ": " << variable;
  }
}

}  // namespace
}  // namespace sfx
