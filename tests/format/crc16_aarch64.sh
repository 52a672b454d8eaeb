#!/bin/sh
# Cross-builds the CRC-16 test for aarch64 and runs it under qemu-user: the
# table and the PMULL variant. The stub run by the environment switch is left
# out, as it starts programs of the build machine.
# Usage: sh tests/format/crc16_aarch64.sh [build directory, default build-aarch64]
# On Debian amd64 g++-aarch64-linux-gnu and g++-multilib, which the DOS build
# needs, exclude each other: installing the one removes the other.
set -eu
cd "$(dirname "$0")/../.."
out=${1:-build-aarch64}
cxx=aarch64-linux-gnu-g++
gtest=/usr/src/googletest/googletest
need=""
command -v "$cxx" >/dev/null 2>&1 || need="$need g++-aarch64-linux-gnu"
command -v qemu-aarch64 >/dev/null 2>&1 || need="$need qemu-user"
[ -d "$gtest/src" ] || need="$need googletest"
if [ -n "$need" ]; then
  if [ "$(id -u)" != 0 ]; then echo "missing Debian packages:$need"; exit 1; fi
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $need >/dev/null
fi
mkdir -p "$out"
[ -f "$out/gtest.o" ] || $cxx -std=c++20 -O2 -I"$gtest/include" -I"$gtest" -c "$gtest/src/gtest-all.cc" -o "$out/gtest.o"
[ -f "$out/gtest_main.o" ] || $cxx -std=c++20 -O2 -I"$gtest/include" -c "$gtest/src/gtest_main.cc" -o "$out/gtest_main.o"
$cxx -std=c++20 -O2 -Wall -Wextra -Wpedantic -Werror -pthread -Isrc -Itests -I"$gtest/include" \
  -DSFXSTUB_PATH='"sfxstub"' -DSFXSTUB_TEST_PATH='"sfxstub-test"' -DSFXBUILD_PATH='"sfxbuild"' \
  src/format/crc16.cc src/format/crc16_arm.cc src/format/crc16_x86.cc src/util/cpu_features.cc \
  tests/format/crc16_test.cc tests/util/variant_set_test.cc tests/util/cpu_features_test.cc \
  "$out/gtest.o" "$out/gtest_main.o" -o "$out/crc16_test"
qemu-aarch64 -L /usr/aarch64-linux-gnu "$out/crc16_test" \
  --gtest_filter='-*StubForcedByEnvironment' --gtest_brief=1
