// The worker pool and the packing loop: every loop iteration runs once, also
// from inside a task; members come back in the order given with the same
// choice as encode_auto; a failure reports the first unreadable file in
// order; the read-ahead budget holds.
#include "sfxbuild/pack.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "sample_data.h"
#include "test_files.h"

namespace sfx {
namespace {

using testing::Bytes;
using testing::TempDir;
using testing::write_bytes;

TEST(TaskPool, ParallelForRunsEachIterationOnceEvenFromATask) {
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    TaskPool pool(threads);
    constexpr size_t outer = 6;
    constexpr size_t inner = 40;
    std::vector<std::atomic<int>> runs(outer * inner);
    std::atomic<size_t> tasks_done{0};
    // Tasks that each run a loop of their own, while the caller runs one
    // too: with one worker the nested loops must not wait on it.
    for (size_t t = 0; t < outer / 2; ++t) {
      pool.submit([&, t] {
        pool.parallel_for(inner, [&, t](size_t k) { ++runs[t * inner + k]; });
        ++tasks_done;
      });
    }
    pool.parallel_for(outer - outer / 2, [&](size_t t) {
      const size_t row = outer / 2 + t;
      pool.parallel_for(inner, [&, row](size_t k) { ++runs[row * inner + k]; });
    });
    while (tasks_done < outer / 2) std::this_thread::yield();
    for (size_t k = 0; k < runs.size(); ++k) EXPECT_EQ(runs[k], 1) << "iteration " << k;
    pool.parallel_for(0, [&](size_t) { ADD_FAILURE() << "an empty loop runs nothing"; });
  }
}

// "F0", "F1", ...: appended, as GCC 12 warns wrongly about "F" + string.
std::string file_name(size_t k) {
  std::string name = "F";
  name += std::to_string(k);
  return name;
}

std::vector<InputFile> inputs_in(const TempDir& dir, const std::vector<std::string>& names) {
  std::vector<InputFile> inputs;
  for (const std::string& n : names) {
    InputFile in{(dir / n).string(), {}};
    ::stat(in.path.c_str(), &in.st);
    inputs.push_back(in);
  }
  return inputs;
}

TEST(PackFiles, MembersInOrderWithTheChoiceOfEncodeAuto) {
  TempDir dir;
  std::vector<std::string> names;
  std::vector<Bytes> contents;
  for (size_t k = 0; k < 24; ++k) {
    contents.push_back(k % 3 == 0   ? testing::text_like(100 + 700 * k, static_cast<uint32_t>(k))
                       : k % 3 == 1 ? testing::binary_like(50 * k, static_cast<uint32_t>(k))
                                    : testing::runs(30 * k, static_cast<uint32_t>(k)));
    names.push_back(file_name(k));
    write_bytes(dir / names.back(), contents.back());
  }
  contents[5].clear();  // an empty file among them
  write_bytes(dir / names[5], {});
  const std::vector<InputFile> inputs = inputs_in(dir, names);
  for (const unsigned threads : {1u, 5u}) {
    SCOPED_TRACE(threads);
    std::vector<ArchiveMember> members(inputs.size());
    std::string error;
    ASSERT_TRUE(pack_files(inputs, pack_plan(nullptr, {}, threads), nullptr, &members, &error))
        << error;
    for (size_t k = 0; k < inputs.size(); ++k) {
      const EncodedMember best = encode_auto(contents[k], {});
      EXPECT_EQ(members[k].method, best.method) << names[k];
      EXPECT_EQ(members[k].data, best.data) << names[k];
      EXPECT_EQ(members[k].osize, contents[k].size()) << names[k];
      EXPECT_EQ(members[k].crc, crc16_of(contents[k])) << names[k];
    }
  }
}

TEST(PackFiles, TheFirstUnreadableFileInOrderIsReported) {
  TempDir dir;
  std::vector<std::string> names;
  for (size_t k = 0; k < 12; ++k) {
    names.push_back(file_name(k));
    write_bytes(dir / names.back(), testing::text_like(2000 + 100 * k));
  }
  std::vector<InputFile> inputs = inputs_in(dir, names);
  // Two files gone since they were collected; the earlier one is named.
  std::filesystem::remove(dir / "F7");
  std::filesystem::remove(dir / "F9");
  for (const unsigned threads : {1u, 6u}) {
    SCOPED_TRACE(threads);
    std::vector<ArchiveMember> members(inputs.size());
    std::string error;
    EXPECT_FALSE(pack_files(inputs, pack_plan(nullptr, {}, threads), nullptr, &members, &error));
    EXPECT_NE(error.find("F7"), std::string::npos) << error;
    EXPECT_EQ(error.find("F9"), std::string::npos) << error;
  }
}

// An encoder that notes how many files it is encoding at once, staying a
// moment in each so that files that overlap are seen to.
std::atomic<int> encoding_now{0};
std::atomic<int> most_at_once{0};
Bytes counting_copy(std::span<const uint8_t> d, const EncodeOptions&) {
  const int now = ++encoding_now;
  for (int seen = most_at_once; now > seen && !most_at_once.compare_exchange_weak(seen, now);) {
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  --encoding_now;
  return {d.begin(), d.end()};
}

TEST(PackFiles, ReadAheadStaysWithinTheBudget) {
  TempDir dir;
  std::vector<std::string> names;
  for (size_t k = 0; k < 10; ++k) {
    names.push_back(file_name(k));
    write_bytes(dir / names.back(), Bytes(1000, static_cast<uint8_t>(k)));
  }
  const std::vector<InputFile> inputs = inputs_in(dir, names);
  const MethodEntry copy = {2, "copy", counting_copy};
  struct Case {
    const char* what;
    size_t max_files;
    uint64_t max_bytes;
    int most;
  };
  const Case cases[] = {
      {"one file at a time", 1, 1 << 20, 1},
      {"a file larger than the bytes allowed still goes, alone", 8, 10, 1},
      {"three files' bytes", 8, 3000, 3},
      {"two files", 2, 1 << 20, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PackPlan plan = pack_plan(&copy, {}, 6);
    plan.max_files = c.max_files;
    plan.max_bytes = c.max_bytes;
    most_at_once = 0;
    std::vector<ArchiveMember> members(inputs.size());
    std::string error;
    ASSERT_TRUE(pack_files(inputs, plan, nullptr, &members, &error)) << error;
    EXPECT_LE(most_at_once, c.most);
    for (size_t k = 0; k < inputs.size(); ++k)
      EXPECT_EQ(members[k].data, Bytes(1000, static_cast<uint8_t>(k)));
  }
}

}  // namespace
}  // namespace sfx
