// The Unix compress program as a peer: its .Z streams, without the 3-byte
// header, are method 9 data (-b13) and, of run-length coded input, method 8
// data (-b10 to -b13); and it decodes our streams. compress -b9 never grows
// past 9 bits, where our format grows to 10, so width 9 is not compared.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codecs/lzw/decoder.h"
#include "codecs/lzw/encoder.h"
#include "codecs/rle/encoder.h"
#include "decoder_harness.h"
#include "lzw_test_util.h"
#include "sample_data.h"

extern char** environ;

namespace sfx {
namespace {

using testing::Bytes;

class CompressPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "lzw-peer-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    int status = 0;
    const int err = run({"compress", "-V"}, "", dir_ + "/version", &status);
    if (err == ENOENT) {
      if (std::getenv("CI") != nullptr) {
        FAIL() << "compress (Debian package ncompress) is not installed";
      }
      GTEST_SKIP() << "compress (Debian package ncompress) is not installed";
    }
    ASSERT_EQ(err, 0);
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // Runs argv with stdin from in_path (or /dev/null) and stdout to out_path;
  // returns 0 or the errno of a failed start.
  static int run(const std::vector<std::string>& args, const std::string& in_path,
                 const std::string& out_path, int* status) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, in_path.empty() ? "/dev/null" : in_path.c_str(),
                                     O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int err = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (err != 0) return err;
    waitpid(pid, status, 0);
    return 0;
  }

  // compress with `args`, reading `data` on stdin; the output.
  Bytes compress(const std::vector<std::string>& args, const Bytes& data) {
    const std::string in = dir_ + "/in", out = dir_ + "/out";
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
    std::vector<std::string> argv = {"compress"};
    argv.insert(argv.end(), args.begin(), args.end());
    int status = 0;
    EXPECT_EQ(run(argv, in, out, &status), 0);
    EXPECT_TRUE(WIFEXITED(status)) << "compress did not exit";
    std::ifstream f(out, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
  }

  std::string dir_;
};

using testing::cat;
using testing::lzw_decode_all;

// Large enough to fill the 13-bit table, with a change of kind that makes
// compress write clear codes.
Bytes peer_data() {
  return cat(cat(cat(testing::text_like(600000, 31), testing::random_bytes(120000, 32)),
                 testing::binary_like(200000, 33)),
             cat(testing::runs(150000, 34), testing::escape_heavy(50000, 35)));
}

// The .Z header: magic 1F 9D, then block mode and the maximum width.
Bytes strip_header(const Bytes& z, unsigned bits) {
  EXPECT_GE(z.size(), 3u);
  if (z.size() < 3) return {};
  EXPECT_EQ(z[0], 0x1F);
  EXPECT_EQ(z[1], 0x9D);
  EXPECT_EQ(z[2], 0x80 | bits);
  return Bytes(z.begin() + 3, z.end());
}

TEST_F(CompressPeer, Its13BitStreamsAreMethod9Data) {
  for (const Bytes& data : {peer_data(), testing::text_like(1000), Bytes{}}) {
    const Bytes stream = strip_header(compress({"-b13", "-c"}, data), 13);
    EXPECT_TRUE(lzw_decode_all(stream, 13, 0) == data) << data.size() << " bytes";
  }
}

TEST_F(CompressPeer, ItsStreamsOfRunLengthCodedInputAreMethod8Data) {
  const Bytes data = peer_data();
  const Bytes runs = rle_encode(data);
  for (unsigned bits = 10; bits <= 13; ++bits) {
    const Bytes stream = strip_header(compress({"-b" + std::to_string(bits), "-c"}, runs), bits);
    EXPECT_TRUE(lzw_decode_all(stream, static_cast<uint16_t>(bits), 1) == data) << "width " << bits;
  }
}

TEST_F(CompressPeer, ItDecodesOurStreams) {
  const Bytes data = peer_data();
  for (unsigned bits = 10; bits <= 13; ++bits) {
    LzwEncodeStats stats;
    const Bytes ours = lzw_encode(data, static_cast<uint16_t>(bits), &stats);
    EXPECT_GT(stats.clears, 0u);
    const Bytes z = cat({0x1F, 0x9D, static_cast<uint8_t>(0x80 | bits)}, ours);
    EXPECT_TRUE(compress({"-d", "-c"}, z) == data) << "width " << bits;
  }
}

}  // namespace
}  // namespace sfx
