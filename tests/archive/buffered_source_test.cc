// The readers' buffered source over an archive file: small reads served
// from one read of the file, a large read straight into the caller's
// buffer, the file's error code on a failed read, and positions held at
// 0xFFFFFFFF.
#include "archive/buffered_source.h"

#include <gtest/gtest.h>

#include <vector>

#include "archive/failing_file.h"

namespace sfx {
namespace {

using testing::FailingFile;

std::vector<uint8_t> counting(size_t size) {
  std::vector<uint8_t> data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 7);
  return data;
}

TEST(BufferedSource, SmallReadsShareOneReadOfTheFile) {
  const std::vector<uint8_t> data = counting(3000);
  FailingFile file(data, UINT64_MAX);
  BufferedSource source(file);
  source.seek_set(0, 1000);
  for (uint32_t i = 1000; i < 3000; ++i) {
    uint8_t byte = 0;
    const DosResult r = source.read(0, &byte, 1);
    ASSERT_EQ(r.value, 1u) << i;
    ASSERT_EQ(byte, data[i]) << i;
  }
  uint8_t past[4];
  EXPECT_EQ(source.read(0, past, 4).value, 0u);  // the end of the file
  EXPECT_EQ(source.seek_forward(0, 0).value, 3000u);
  EXPECT_EQ(file.reads, 2);  // one fill, and the end found
}

TEST(BufferedSource, AReadAsLargeAsTheBufferGoesStraightThrough) {
  const std::vector<uint8_t> data = counting(BufferedSource::buffer_size + 100);
  FailingFile file(data, UINT64_MAX);
  BufferedSource source(file);
  std::vector<uint8_t> out(0xFFFF);
  const DosResult r = source.read(0, out.data(), 0xFFFF);
  ASSERT_EQ(r.value, 0xFFFFu);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
  EXPECT_EQ(file.reads, 1);
}

TEST(BufferedSource, AFailedReadGivesTheFilesCode) {
  const std::vector<uint8_t> data = counting(100);
  FailingFile file(data, 0);
  BufferedSource source(file);
  uint8_t byte = 0;
  const DosResult r = source.read(0, &byte, 1);
  EXPECT_EQ(r.error, FailingFile::code);
}

TEST(BufferedSource, PositionsHoldAtTheLastOne) {
  const std::vector<uint8_t> data = counting(10);
  FailingFile file(data, UINT64_MAX);
  BufferedSource source(file);
  source.seek_set(0, 0xFFFFFFF0u);
  EXPECT_EQ(source.seek_forward(0, 0x100).value, 0xFFFFFFFFu);
  EXPECT_EQ(source.seek_forward(0, 1).value, 0xFFFFFFFFu);
}

}  // namespace
}  // namespace sfx
