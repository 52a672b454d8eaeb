// In-process benchmarks and the bench's data generators.
//
//   sfxbench [FILE]               every method's encoder and decoder on FILE
//                                 (default: 25 MiB of generated text), MB/s
//                                 and packed size, then the CRC-16 variants
//                                 in GB/s at several call sizes
//   sfxbench --rows TEXT BINARY   the same measured on both files, printed
//                                 as rows of the table bench/run.sh prints
//                                 (the full report goes to standard error)
//   sfxbench --write-text FILE    25 MiB of text-like data
//   sfxbench --write-binary FILE  25 MiB of the binary mix
//   sfxbench --write-small DIR N  N small files, text and binary, 8.3 names
//   sfxbench --write-garbage FILE 4 MiB of random bytes
//
// The decoders run as the stub runs them: input in chunks of 65024 bytes
// kept in place, 4096 bytes of output space per call; methods 8, 9 and 11
// also with the work-area decoders that the DOS program runs. MB are 10^6
// bytes.
// Every generator is deterministic: fixed seeds, the same bytes wherever the
// same C++ standard library builds it.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codecs/encoder_table.h"
#include "codecs/lzw/work_area_decoder.h"
#include "codecs/m11/work_area_decoder.h"
#include "codecs/method_table.h"
#include "codecs/work_area.h"
#include "format/crc16_variants.h"
#include "reference_driver.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr size_t bench_file_bytes = 25u << 20;

// Words drawn with a Zipf-like skew, in sentences and lines, with numbers.
Bytes text_like(size_t size, uint32_t seed = 12345) {
  std::mt19937 rng(seed);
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

// The binary mix, built of blocks of 4 to 64 KiB. By share of blocks:
//   35% machine-code-like: a skewed vocabulary of 1- to 7-byte instruction
//       groups, 32-bit operands mostly from a small set of addresses,
//       functions with a fixed prologue and epilogue, padded to 16 bytes
//       with 0x90 or 0xCC;
//   20% tables of small integers: fixed records of slowly rising 32-bit ids
//       and offsets with small 16-bit fields, or 16-bit arrays of small steps;
//   10% string tables: zero-terminated identifiers from a vocabulary;
//   10% runs of 0x00, 0xFF, 0x90 or another byte, 1 to 600 long, between
//       short stretches of random bytes (0x90 is the run-length flag byte);
//   25% random bytes, which no method can pack.
class BinaryMix {
 public:
  explicit BinaryMix(uint32_t seed) : rng_(seed) {
    static const uint8_t opcodes[] = {0x8B, 0x89, 0x48, 0x4C, 0xE8, 0x83, 0xFF, 0x0F, 0x74,
                                      0x75, 0xEB, 0x50, 0x53, 0x5B, 0x58, 0x31, 0x85, 0xC7,
                                      0x8D, 0x39, 0x3B, 0x01, 0x29, 0xC1, 0xE9, 0xB8, 0x66};
    for (int i = 0; i < 256; ++i) {
      Instr in;
      in.bytes.push_back(
          opcodes[std::min(rng_() % std::size(opcodes), rng_() % std::size(opcodes))]);
      const unsigned extra = rng_() % 3;
      for (unsigned k = 0; k < extra; ++k) in.bytes.push_back(static_cast<uint8_t>(rng_()));
      in.operand = rng_() % 3 == 0;
      instrs_.push_back(in);
    }
    for (int i = 0; i < 64; ++i) addresses_.push_back(0x00400000u + (rng_() % 0x40000u) * 4);
    const char* parts[] = {"get",   "set",  "init",  "free",  "buffer", "file", "name",
                           "count", "read", "write", "table", "index",  "open", "close",
                           "size",  "list", "node",  "next",  "flag",   "mode", "error",
                           "state", "_",    "2",     "Ex"};
    for (int i = 0; i < 400; ++i) {
      std::string s;
      const unsigned n = 1 + rng_() % 4;
      for (unsigned k = 0; k < n; ++k) s += parts[rng_() % std::size(parts)];
      identifiers_.push_back(s);
    }
  }

  Bytes make(size_t size) {
    Bytes out;
    out.reserve(size + (64 << 10));
    while (out.size() < size) {
      const size_t block = (4u << 10) + rng_() % (60u << 10);
      const size_t end = out.size() + block;
      const unsigned kind = rng_() % 100;
      if (kind < 35)
        code(out, end);
      else if (kind < 55)
        table(out, end);
      else if (kind < 65)
        strings(out, end);
      else if (kind < 75)
        runs(out, end);
      else
        random_bytes(out, end);
    }
    out.resize(size);
    return out;
  }

 private:
  struct Instr {
    Bytes bytes;
    bool operand = false;
  };

  uint32_t skewed(uint32_t n) {
    const double u = std::uniform_real_distribution<double>(0, 1)(rng_);
    return static_cast<uint32_t>(u * u * n) % n;
  }
  static void put32(Bytes& out, uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
  }
  static void put16(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  }

  void code(Bytes& out, size_t end) {
    while (out.size() < end) {
      static const uint8_t prologue[] = {0x55, 0x48, 0x89, 0xE5};
      out.insert(out.end(), std::begin(prologue), std::end(prologue));
      const unsigned n = 20 + rng_() % 180;
      for (unsigned i = 0; i < n; ++i) {
        const Instr& in = instrs_[skewed(static_cast<uint32_t>(instrs_.size()))];
        out.insert(out.end(), in.bytes.begin(), in.bytes.end());
        if (in.operand) put32(out, rng_() % 10 < 7 ? addresses_[skewed(64)] : rng_());
      }
      out.push_back(0x5D);
      out.push_back(0xC3);
      const uint8_t pad = rng_() % 2 ? 0x90 : 0xCC;
      while (out.size() % 16 != 0) out.push_back(pad);
    }
  }

  void table(Bytes& out, size_t end) {
    if (rng_() % 2) {
      uint32_t id = rng_() % 1000, offset = rng_() % 65536;
      while (out.size() < end) {
        put32(out, id);
        put16(out, rng_() % 100);
        put16(out, rng_() % 4 == 0 ? 0x8000 : rng_() % 2);
        put32(out, offset);
        id += 1 + rng_() % 3;
        offset += rng_() % 4096;
      }
    } else {
      uint32_t v = rng_() % 256;
      while (out.size() < end) {
        put16(out, v);
        v = (v + rng_() % 8) & 0xFFFF;
      }
    }
  }

  void strings(Bytes& out, size_t end) {
    while (out.size() < end) {
      const std::string& s = identifiers_[skewed(static_cast<uint32_t>(identifiers_.size()))];
      out.insert(out.end(), s.begin(), s.end());
      out.push_back(0);
    }
  }

  void runs(Bytes& out, size_t end) {
    static const uint8_t fills[] = {0x00, 0x00, 0x00, 0xFF, 0x90, 0x90};
    while (out.size() < end) {
      const uint8_t fill =
          rng_() % 8 == 0 ? static_cast<uint8_t>(rng_()) : fills[rng_() % std::size(fills)];
      out.insert(out.end(), 1 + skewed(600), fill);
      const unsigned gap = rng_() % 16;
      for (unsigned k = 0; k < gap; ++k) out.push_back(static_cast<uint8_t>(rng_()));
    }
  }

  void random_bytes(Bytes& out, size_t end) {
    while (out.size() < end) out.push_back(static_cast<uint8_t>(rng_()));
  }

  std::mt19937 rng_;
  std::vector<Instr> instrs_;
  std::vector<uint32_t> addresses_;
  std::vector<std::string> identifiers_;
};

Bytes binary_mix(size_t size, uint32_t seed = 54321) { return BinaryMix(seed).make(size); }

bool write_file(const std::string& path, const Bytes& data) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

bool read_file(const char* path, Bytes& data) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  uint8_t buf[65536];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

// N files in `dir`, alternately text (Tnnnnnnn.TXT) and binary mix
// (Bnnnnnnn.BIN), of sizes spread evenly on a log scale from 100 bytes to
// 20 KB, each a slice of its kind's data at a random place.
bool write_small(const std::string& dir, unsigned count) {
  const Bytes text = text_like(4u << 20, 777);
  const Bytes bin = binary_mix(4u << 20, 778);
  std::mt19937 rng(779);
  for (unsigned i = 0; i < count; ++i) {
    const double u = std::uniform_real_distribution<double>(0, 1)(rng);
    const size_t size = static_cast<size_t>(100 * std::pow(200.0, u));
    const Bytes& src = i % 2 ? bin : text;
    const size_t at = rng() % (src.size() - size);
    char name[32];
    std::snprintf(name, sizeof name, i % 2 ? "/B%07u.BIN" : "/T%07u.TXT", i);
    if (!write_file(dir + name, Bytes(src.begin() + at, src.begin() + at + size))) return false;
  }
  return true;
}

using Decode = std::function<uint8_t(const uint8_t*, uint16_t&, uint8_t*, uint16_t&, uint8_t)>;

// Runs the decoder over `packed` through the reference driver, fed as the
// stub feeds it; returns the output.
Bytes drive(const Decode& decode, const Bytes& packed, size_t expected) {
  Bytes out;
  out.reserve(expected + 8192);
  std::vector<uint8_t> in_buf(sfx::decoder_input_max);
  uint8_t space[sfx::decoder_output_max];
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

// The work-area decoders behind the method table's calls.
void init_lzw_rle_work_area(const sfx::DecoderContext& c, uint8_t setup_byte) {
  sfx::lzw_work_area_init(c.work_area, setup_byte, 1);
}
void init_lzw_work_area(const sfx::DecoderContext& c, uint8_t) {
  sfx::lzw_work_area_init(c.work_area, sfx::lzw_widest, 0);
}
void init_m11_work_area(const sfx::DecoderContext& c, uint8_t) {
  sfx::m11_work_area_init(c.work_area);
}
uint8_t decode_lzw_work_area(const sfx::DecoderContext& c, const uint8_t* input, uint16_t& in_count,
                             uint8_t* output, uint16_t& out_count, uint8_t final) {
  return sfx::lzw_work_area_decode(input, in_count, output, out_count, c.work_area, final);
}
uint8_t decode_m11_work_area(const sfx::DecoderContext& c, const uint8_t* input, uint16_t& in_count,
                             uint8_t* output, uint16_t& out_count, uint8_t final) {
  return sfx::m11_work_area_decode(input, in_count, output, out_count, c.work_area, final);
}
constexpr sfx::StorageMethod work_area_methods[] = {
    {sfx::method_lzw_rle, sfx::lzw_widest, init_lzw_rle_work_area, decode_lzw_work_area},
    {sfx::method_lzw, 0, init_lzw_work_area, decode_lzw_work_area},
    {sfx::method_history, 0, init_m11_work_area, decode_m11_work_area},
};

// One row of the report: a storage method with the largest LZW width its
// encoder uses (method 8 is measured at two), and the decoder calls.
struct Method {
  std::string name;
  uint8_t number;
  uint16_t lzw_bits;
  const sfx::StorageMethod* calls;
};

struct MethodResult {
  size_t packed = 0;
  double encode_mbps = 0, decode_mbps = 0;
  bool ok = false;
};

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Every method of the shared tables but stored: the builder's encoder and
// the stub's decoder calls, run through the reference driver as the stub
// runs them.
class MethodBench {
 public:
  MethodBench() {
    for (const sfx::StorageMethod& m : sfx::storage_methods) {
      if (m.decode == nullptr) continue;  // stored: no decoder
      const std::string name = std::to_string(m.number) + " " + sfx::method_name(m.number);
      if (m.setup_limit != 0) {  // method 8: its set-up byte is the LZW width
        for (const uint16_t bits : {12, 13})
          methods_.push_back({name + " " + std::to_string(bits), m.number, bits, &m});
      } else {
        methods_.push_back({name, m.number, 13, &m});
      }
    }
    for (const sfx::StorageMethod& m : work_area_methods) {
      const std::string name = std::to_string(m.number) + " " + sfx::method_name(m.number);
      const uint16_t bits = m.setup_limit != 0 ? 12 : 13;
      methods_.push_back({name + (bits == 12 ? " 12" : "") + ", work area", m.number, bits, &m});
    }
  }

  const std::vector<Method>& methods() const { return methods_; }

  // Encodes `data` once and decodes it three times; the best decode counts.
  MethodResult measure(const Method& m, const Bytes& data) {
    MethodResult r;
    sfx::EncodeOptions options;
    options.lzw_bits = m.lzw_bits;
    auto t = Clock::now();
    const Bytes packed = sfx::find_method(m.number)->encode(data, options);
    const double enc = seconds_since(t);
    const sfx::StorageMethod& method = *m.calls;
    // A set-up byte (method 8's width) is read by the driver, not by the decoder.
    const size_t setup = method.setup_limit != 0 && !packed.empty() ? 1 : 0;
    const uint8_t setup_byte = setup != 0 ? packed[0] : 0;
    const Bytes stream(packed.begin() + static_cast<ptrdiff_t>(setup), packed.end());
    const sfx::DecoderContext context{area_->work, &rle_, area_->fast};
    double best = 1e9;
    Bytes out;
    for (int round = 0; round < 3; ++round) {
      method.init(context, setup_byte);
      t = Clock::now();
      out = drive([&](const uint8_t* i, uint16_t& ic, uint8_t* o, uint16_t& oc,
                      uint8_t f) { return method.decode(context, i, ic, o, oc, f); },
                  stream, data.size());
      best = std::min(best, seconds_since(t));
    }
    const double mb = static_cast<double>(data.size()) / 1e6;
    r.packed = packed.size();
    r.encode_mbps = mb / enc;
    r.decode_mbps = mb / best;
    r.ok = out == data;
    return r;
  }

 private:
  struct Areas {
    alignas(16) uint8_t work[sfx::work_area_bytes];
    alignas(64) uint8_t fast[sfx::fast_area_bytes];
  };
  std::unique_ptr<Areas> area_ = std::make_unique<Areas>();
  sfx::RunExpander rle_;
  std::vector<Method> methods_;
};

// Measures every method on `data` and prints the report to `out`.
std::vector<MethodResult> method_report(std::FILE* out, MethodBench& bench, const Bytes& data,
                                        const std::string& label) {
  std::fprintf(out, "%s: %zu bytes\n", label.c_str(), data.size());
  std::fprintf(out, "%-24s %12s %8s %12s %12s\n", "method", "packed", "ratio", "encode MB/s",
               "decode MB/s");
  std::vector<MethodResult> results;
  for (const Method& m : bench.methods()) {
    const MethodResult r = bench.measure(m, data);
    std::fprintf(out, "%-24s %12zu %7.2f%% %12.1f %12.1f%s\n", m.name.c_str(), r.packed,
                 100.0 * static_cast<double>(r.packed) / static_cast<double>(data.size()),
                 r.encode_mbps, r.decode_mbps, r.ok ? "" : "  MISMATCH");
    results.push_back(r);
  }
  return results;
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

// GB/s of each usable variant at each call size, over a 64 MiB buffer and
// over one 64 KiB buffer that stays in cache.
struct CrcResult {
  const char* variant;
  std::vector<double> big, cached;  // by call size
  bool same = false;                // its CRC of the buffer is the table's
};

std::vector<CrcResult> crc_measure(const std::vector<size_t>& calls, uint16_t& sink) {
  std::mt19937 rng(99);
  Bytes big(64u << 20);
  for (uint8_t& b : big) b = static_cast<uint8_t>(rng());
  const Bytes cached(big.begin(), big.begin() + (64 << 10));
  const uint16_t expected = sfx::crc16_variants::table(0, big.data(), big.size());
  std::vector<CrcResult> results;
  // The portable table first, then the faster ones.
  for (auto it = std::rbegin(sfx::crc16_variants::all); it != std::rend(sfx::crc16_variants::all);
       ++it) {
    const auto& v = *it;
    if (!v.runs_here()) continue;
    const sfx::crc16_variants::Impl impl = v.impl;
    CrcResult r{v.name, {}, {}, impl(0, big.data(), big.size()) == expected};
    for (const size_t c : calls) r.big.push_back(crc_gbps(impl, big, c, sink));
    for (const size_t c : calls) r.cached.push_back(crc_gbps(impl, cached, c, sink));
    results.push_back(r);
  }
  return results;
}

bool crc_report(std::FILE* out) {
  const std::vector<size_t> calls = {65024, 4096, 256, 64, 32, 16};
  uint16_t sink = 0;
  const std::vector<CrcResult> results = crc_measure(calls, sink);
  bool ok = true;
  for (int cached = 0; cached < 2; ++cached) {
    std::fprintf(out, "\nCRC-16 GB/s, %s\n%-8s",
                 cached ? "64 KiB buffer in cache" : "64 MiB buffer", "variant");
    for (const size_t c : calls) std::fprintf(out, " %8zu/call", c);
    std::fprintf(out, "\n");
    for (const CrcResult& r : results) {
      std::fprintf(out, "%-8s", r.variant);
      for (const double g : cached ? r.cached : r.big) std::fprintf(out, " %13.2f", g);
      std::fprintf(out, "%s\n", r.same ? "" : "  MISMATCH");
      ok = ok && r.same;
    }
  }
  std::fprintf(out, "automatic choice: %s (sink %04x)\n", sfx::crc16_variants::set.select().name,
               sink);
  return ok;
}

// Table rows (columns: figure, ours, peer, ratio, target, met, stub RSS):
// each decoder's MB/s in memory on both files, then each CRC-16 variant.
int print_rows(const char* text_path, const char* binary_path) {
  Bytes text, binary;
  if (!read_file(text_path, text) || !read_file(binary_path, binary)) {
    std::fprintf(stderr, "sfxbench: cannot read %s or %s\n", text_path, binary_path);
    return 1;
  }
  MethodBench bench;
  const std::vector<MethodResult> t = method_report(stderr, bench, text, text_path);
  const std::vector<MethodResult> b = method_report(stderr, bench, binary, binary_path);
  int failures = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    const bool ok = t[i].ok && b[i].ok;
    failures += ok ? 0 : 1;
    std::printf("| decoder %s in memory, text / binary | %.0f / %.0f MB/s%s | | | | | |\n",
                bench.methods()[i].name.c_str(), t[i].decode_mbps, b[i].decode_mbps,
                ok ? "" : " MISMATCH");
  }
  const std::vector<size_t> calls = {4096, 65024};
  uint16_t sink = 0;
  for (const CrcResult& r : crc_measure(calls, sink)) {
    failures += r.same ? 0 : 1;
    std::printf(
        "| CRC-16 `%s`, 4096 / 65024-byte calls: 64 MiB; 64 KiB in cache | %.2f / %.2f; "
        "%.2f / %.2f GB/s%s | | | | | |\n",
        r.variant, r.big[0], r.big[1], r.cached[0], r.cached[1], r.same ? "" : " MISMATCH");
  }
  std::fprintf(stderr, "CRC-16 automatic choice: %s (sink %04x)\n",
               sfx::crc16_variants::set.select().name, sink);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write-text") == 0)
    return write_file(argv[2], text_like(bench_file_bytes)) ? 0 : 1;
  if (argc == 3 && std::strcmp(argv[1], "--write-binary") == 0)
    return write_file(argv[2], binary_mix(bench_file_bytes)) ? 0 : 1;
  if (argc == 3 && std::strcmp(argv[1], "--write-garbage") == 0) {
    std::mt19937 rng(4242);
    Bytes garbage(4u << 20);
    for (uint8_t& b : garbage) b = static_cast<uint8_t>(rng());
    return write_file(argv[2], garbage) ? 0 : 1;
  }
  if (argc == 4 && std::strcmp(argv[1], "--write-small") == 0)
    return write_small(argv[2], static_cast<unsigned>(std::atoi(argv[3]))) ? 0 : 1;
  if (argc == 4 && std::strcmp(argv[1], "--rows") == 0) return print_rows(argv[2], argv[3]);
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    std::fprintf(stderr,
                 "usage: sfxbench [FILE] | --rows TEXT BINARY | --write-text FILE |\n"
                 "       --write-binary FILE | --write-small DIR COUNT | --write-garbage FILE\n");
    return 2;
  }
  Bytes data;
  std::string label = "generated text-like data";
  if (argc == 2) {
    if (!read_file(argv[1], data)) {
      std::fprintf(stderr, "sfxbench: cannot read %s\n", argv[1]);
      return 1;
    }
    label = argv[1];
  } else {
    data = text_like(bench_file_bytes);
  }
  MethodBench bench;
  int failures = 0;
  for (const MethodResult& r : method_report(stdout, bench, data, label)) failures += r.ok ? 0 : 1;
  if (!crc_report(stdout)) ++failures;
  return failures == 0 ? 0 : 1;
}
