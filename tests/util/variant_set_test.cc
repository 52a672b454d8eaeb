// The variant set on made-up variants: the choice by the features given, and
// forcing by name, against features that no CPU reports.
#include "util/variant_set.h"

#include <gtest/gtest.h>

namespace sfx {
namespace {

int both() { return 1; }
int only_a() { return 2; }
int portable() { return 3; }
using Fn = int (*)();

// Bits that cpu_features() never sets.
constexpr CpuFeatures feature_a = 1u << 28, feature_b = 1u << 29;

constexpr Variant<Fn> variants[] = {
    {"both", feature_a | feature_b, both},
    {"a", feature_a, only_a},
    {"portable", 0, portable},
};
constexpr Variant<Fn> alone[] = {{"portable", 0, portable}};

TEST(VariantSet, TheFastestWhoseNeedsAreMet) {
  struct Case {
    CpuFeatures have;
    const char* chosen;
  };
  for (const Case& c : {Case{feature_a | feature_b, "both"}, Case{feature_a | 1u, "a"},
                        Case{feature_b, "portable"}, Case{0, "portable"}})
    EXPECT_STREQ(VariantSet<variants>::fastest(c.have).name, c.chosen) << std::hex << c.have;
}

TEST(VariantSet, ChosenOnFirstUseAndForcedOnlyToWhatRunsHere) {
  VariantSet<variants> set;
  EXPECT_EQ(set.active()(), 3);  // this CPU has neither feature
  EXPECT_FALSE(set.force("both"));
  EXPECT_FALSE(set.force("a"));
  EXPECT_FALSE(set.force("Portable"));
  EXPECT_FALSE(set.force(""));
  EXPECT_EQ(&set.active_variant(), &variants[2]);
  EXPECT_TRUE(set.force("portable"));
  EXPECT_EQ(&set.select(), &variants[2]);
  EXPECT_EQ(set.all().data(), variants);
  EXPECT_EQ(set.all().size(), 3u);
}

// A build with the portable variant alone never asks the CPU.
TEST(VariantSet, OneVariantNeedsNoChoice) {
  VariantSet<alone> set;
  EXPECT_EQ(set.active()(), 3);
  EXPECT_TRUE(set.force("portable"));
  EXPECT_FALSE(set.force("both"));
  EXPECT_EQ(&set.select(), &alone[0]);
}

}  // namespace
}  // namespace sfx
