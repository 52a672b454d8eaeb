// Times every method's encoder and decoder in process and prints MB/s of
// uncompressed data and the compression ratio. The decoders run as the stub
// runs them: input in chunks of 65024 bytes kept in place, 4096 bytes of
// output space per call. With no file argument the data is 25 MB of
// generated text-like data (members are limited to 30081023 bytes).
// Then the CRC-16 variants: GB/s at the call sizes the stub uses and below,
// over a 64 MiB buffer and over one 64 KiB buffer that stays in cache.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "builder/lzw_encoder.h"
#include "builder/m10_encoder.h"
#include "builder/m11_encoder.h"
#include "builder/rle_encoder.h"
#include "decoders/lzw_decoder.h"
#include "decoders/m10_decoder.h"
#include "decoders/m11_decoder.h"
#include "decoders/reference_driver.h"
#include "decoders/rle_decoder.h"
#include "decoders/work_area.h"
#include "extract/crc16_variants.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Words drawn with a Zipf-like skew, in sentences and lines, with numbers.
Bytes text_like(size_t size) {
  std::mt19937 rng(12345);
  std::vector<std::string> words;
  const char* letters = "etaoinshrdlcumwfgypbvkjxqz";
  for (int i = 0; i < 3000; ++i) {
    std::string w;
    const int len = 1 + static_cast<int>(rng() % 9);
    for (int k = 0; k < len; ++k) w += letters[std::min<unsigned>(rng() % 26, rng() % 26)];
    words.push_back(w);
  }
  Bytes out;
  out.reserve(size);
  size_t column = 0;
  while (out.size() < size) {
    const double u = std::uniform_real_distribution<double>(0, 1)(rng);
    std::string w = words[static_cast<size_t>(std::pow(u, 3) * words.size()) % words.size()];
    if (rng() % 23 == 0) w = std::to_string(rng() % 10000);
    if (rng() % 11 == 0) w[0] = static_cast<char>(std::toupper(w[0]));
    w += (rng() % 13 == 0) ? ". " : " ";
    out.insert(out.end(), w.begin(), w.end());
    column += w.size();
    if (column > 70) {
      out.push_back('\n');
      column = 0;
    }
  }
  out.resize(size);
  return out;
}

using Decode = std::function<uint8_t(const uint8_t*, uint16_t&, uint8_t*, uint16_t&, uint8_t)>;

// Runs the decoder over `packed` through the reference driver, fed as the
// stub feeds it; returns the output.
Bytes drive(const Decode& decode, const Bytes& packed, size_t expected) {
  Bytes out;
  out.reserve(expected + 8192);
  std::vector<uint8_t> in_buf(65024);
  uint8_t space[4096];
  const sfx::DriveOutcome o = sfx::drive_from_memory(
      std::cref(decode), packed, in_buf, space, [&] { return in_buf.size(); },
      [] { return uint16_t{sizeof space}; },
      [&](const uint8_t* p, uint16_t n) {
        out.insert(out.end(), p, p + n);
        return true;
      });
  if (o.status != sfx::DriveStatus::done)
    std::fprintf(stderr, "sfxbench: decoder run ended: %s\n", sfx::drive_status_text(o.status));
  return out;
}

struct Method {
  const char* name;
  std::function<Bytes(const Bytes&)> encode;
  std::function<void(void*)> init;
  std::function<uint8_t(const uint8_t*, uint16_t&, uint8_t*, uint16_t&, void*, uint8_t)> decode;
};

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// GB/s of `impl` in calls of `call` bytes that walk `buf` (wrapping round)
// until 64 MiB are done; the best of five runs.
double crc_gbps(sfx::crc16_variants::Impl impl, const Bytes& buf, size_t call, uint16_t& sink) {
  constexpr size_t total = 64u << 20;
  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    uint16_t crc = sink;
    const auto t = Clock::now();
    for (size_t done = 0, at = 0; done < total; done += call, at += call) {
      if (at + call > buf.size()) at = 0;
      crc = impl(crc, buf.data() + at, call);
    }
    best = std::min(best, seconds_since(t));
    sink = crc;
  }
  return static_cast<double>(total) / best / 1e9;
}

// Prints the CRC section; false when a variant's CRC of the buffer differs
// from the table's.
bool crc_bench() {
  std::mt19937 rng(99);
  Bytes big(64u << 20);
  for (uint8_t& b : big) b = static_cast<uint8_t>(rng());
  const Bytes cached(big.begin(), big.begin() + (64 << 10));
  const size_t calls[] = {65024, 4096, 256, 64, 32, 16};
  const uint16_t expected = sfx::crc16_variants::table(0, big.data(), big.size());
  bool ok = true;
  uint16_t sink = 0;
  const Bytes* const buffers[] = {&big, &cached};
  for (const Bytes* buf : buffers) {
    std::printf("\nCRC-16 GB/s, %s\n%-8s", buf == &big ? "64 MiB buffer" : "64 KiB buffer in cache",
                "variant");
    for (const size_t c : calls) std::printf(" %8zu/call", c);
    std::printf("\n");
    for (const sfx::Crc16Variant v : sfx::crc16_all_variants) {
      const sfx::crc16_variants::Impl impl = sfx::crc16_variants::usable_impl(v);
      if (impl == nullptr) continue;
      std::printf("%-8s", sfx::crc16_name(v));
      for (const size_t c : calls) std::printf(" %13.2f", crc_gbps(impl, *buf, c, sink));
      const bool same = impl(0, big.data(), big.size()) == expected;
      ok = ok && same;
      std::printf("%s\n", same ? "" : "  MISMATCH");
    }
  }
  std::printf("automatic choice: %s (sink %04x)\n", sfx::crc16_name(sfx::crc16_select()), sink);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  Bytes data;
  std::string label = "generated text-like data";
  if (argc == 3 && std::strcmp(argv[1], "--write-text") == 0) {
    // Writes the generated data, for the timing of whole programs.
    const Bytes text = text_like(25u << 20);
    std::FILE* f = std::fopen(argv[2], "wb");
    if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size()) return 1;
    return std::fclose(f) == 0 ? 0 : 1;
  }
  if (argc > 1) {
    std::FILE* f = std::fopen(argv[1], "rb");
    if (f == nullptr) {
      std::fprintf(stderr, "sfxbench: cannot read %s\n", argv[1]);
      return 1;
    }
    uint8_t buf[65536];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    std::fclose(f);
    label = argv[1];
  } else {
    data = text_like(25u << 20);
  }
  alignas(16) static uint8_t work[sfx::work_area_bytes];
  alignas(64) static uint8_t fast[sfx::fast_area_bytes];
  sfx::RunExpander rle;

  const Method methods[] = {
      {"3 run-length", [](const Bytes& d) { return sfx::rle_encode(d); },
       [&](void*) { sfx::rle_init(rle); },
       [&](const uint8_t* i, uint16_t& ic, uint8_t* o, uint16_t& oc, void*, uint8_t f) {
         return sfx::rle_decode(rle, i, ic, o, oc, f);
       }},
      {"8 lzw+rle 12", [](const Bytes& d) { return sfx::method8_encode(d, 12); },
       [&](void* s) { sfx::lzw_init(s, fast, 12, 1); }, sfx::lzw_decode},
      {"8 lzw+rle 13", [](const Bytes& d) { return sfx::method8_encode(d, 13); },
       [&](void* s) { sfx::lzw_init(s, fast, 13, 1); }, sfx::lzw_decode},
      {"9 lzw", [](const Bytes& d) { return sfx::method9_encode(d); },
       [&](void* s) { sfx::lzw_init(s, fast, 13, 0); }, sfx::lzw_decode},
      {"10 dictionary", [](const Bytes& d) { return sfx::m10_encode(d); }, sfx::m10_init,
       sfx::m10_decode},
      {"11 history", [](const Bytes& d) { return sfx::m11_encode(d); }, sfx::m11_init,
       sfx::m11_decode},
  };

  std::printf("%s: %zu bytes\n", label.c_str(), data.size());
  std::printf("%-14s %12s %8s %12s %12s\n", "method", "packed", "ratio", "encode MB/s",
              "decode MB/s");
  const double mb = static_cast<double>(data.size()) / 1e6;
  int failures = 0;
  for (const Method& m : methods) {
    auto t = Clock::now();
    Bytes packed = m.encode(data);
    const double enc = seconds_since(t);
    // Method 8's width byte is read by the driver, not by the decoder.
    const bool width_byte = m.name[0] == '8';
    const Bytes stream = width_byte ? Bytes(packed.begin() + 1, packed.end()) : packed;
    double best = 1e9;
    Bytes out;
    for (int round = 0; round < 3; ++round) {
      m.init(work);
      t = Clock::now();
      out = drive([&](const uint8_t* i, uint16_t& ic, uint8_t* o, uint16_t& oc,
                      uint8_t f) { return m.decode(i, ic, o, oc, work, f); },
                  stream, data.size());
      best = std::min(best, seconds_since(t));
    }
    const bool ok = out == data;
    failures += ok ? 0 : 1;
    std::printf("%-14s %12zu %7.2f%% %12.1f %12.1f%s\n", m.name, packed.size(),
                100.0 * static_cast<double>(packed.size()) / static_cast<double>(data.size()),
                mb / enc, mb / best, ok ? "" : "  MISMATCH");
  }
  if (!crc_bench()) ++failures;
  return failures == 0 ? 0 : 1;
}
