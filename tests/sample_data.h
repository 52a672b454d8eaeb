// Deterministic sample inputs for the encoder and decoder tests: text-like,
// binary, runs, 0x90-heavy and random bytes of any size.
#ifndef SFX_TESTS_SAMPLE_DATA_H_
#define SFX_TESTS_SAMPLE_DATA_H_

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace sfx::testing {

using Bytes = std::vector<uint8_t>;

// Words from a fixed vocabulary, frequent ones more often, with lines.
inline Bytes text_like(size_t size, uint32_t seed = 1) {
  std::mt19937 rng(seed);
  std::vector<std::string> words;
  const char* syllables[] = {"ex",  "tra", "ct",  "ing", "mem", "ber", "file",
                             "the", "of",  "and", "re",  "ad",  "com", "press",
                             "ed",  "da",  "ta",  "in",  "out", "put"};
  for (int i = 0; i < 400; ++i) {
    std::string w;
    const int parts = 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < parts; ++k) w += syllables[rng() % 20];
    words.push_back(w);
  }
  Bytes out;
  out.reserve(size);
  size_t line = 0;
  while (out.size() < size) {
    // Squaring the uniform draw favours the first words.
    const double u = static_cast<double>(rng()) / 4294967296.0;
    const std::string& w = words[static_cast<size_t>(u * u * static_cast<double>(words.size()))];
    out.insert(out.end(), w.begin(), w.end());
    line += w.size() + 1;
    if (line > 60) {
      out.push_back('.');
      out.push_back('\n');
      line = 0;
    } else {
      out.push_back(' ');
    }
  }
  out.resize(size);
  return out;
}

// Records of little-endian counters and small values, as in a binary file.
inline Bytes binary_like(size_t size, uint32_t seed = 2) {
  std::mt19937 rng(seed);
  Bytes out;
  out.reserve(size + 16);
  for (uint32_t i = 0; out.size() < size; ++i) {
    const uint32_t v[3] = {i, static_cast<uint32_t>(rng() % 1000), 0x90u * (i % 3)};
    for (uint32_t x : v)
      for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(x >> (8 * k)));
  }
  out.resize(size);
  return out;
}

// Runs of 1 to 600 equal bytes, 0x90 among them.
inline Bytes runs(size_t size, uint32_t seed = 3) {
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < size) {
    const uint8_t b = rng() % 4 == 0 ? 0x90 : static_cast<uint8_t>(rng() % 8);
    out.insert(out.end(), 1 + rng() % 600, b);
  }
  out.resize(size);
  return out;
}

// Mostly 0x90 and 0x00, the bytes of the escape, mixed with short runs.
inline Bytes escape_heavy(size_t size, uint32_t seed = 4) {
  std::mt19937 rng(seed);
  const uint8_t alphabet[] = {0x90, 0x90, 0x90, 0x00, 0x01, 0xFF, 0x41};
  Bytes out;
  while (out.size() < size) out.insert(out.end(), 1 + rng() % 5, alphabet[rng() % 7]);
  out.resize(size);
  return out;
}

inline Bytes random_bytes(size_t size, uint32_t seed = 5) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

}  // namespace sfx::testing

#endif  // SFX_TESTS_SAMPLE_DATA_H_
