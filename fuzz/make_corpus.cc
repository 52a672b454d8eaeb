// Writes the seed corpora of the fuzz targets from the builder's encoders:
// for each decoder, a few members with set-up bytes in front; for the
// archive targets, archives with members of every method and comments.
// The fuzz build runs it, so the seeds follow the encoders.
// Usage: sfx_fuzz_corpus DIR (writes DIR/<target>/<seed>, after emptying
// each DIR/<target>).
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "codecs/lzw/encoder.h"
#include "codecs/m10/encoder.h"
#include "codecs/m11/encoder.h"
#include "codecs/rle/encoder.h"
#include "format/stub_image.h"
#include "sfxbuild/archive_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The samples: prose with repeats, long runs with 0x90 in them, all byte values.
std::vector<Bytes> samples() {
  std::vector<Bytes> v;
  std::string prose;
  for (int i = 0; i < 12; ++i)
    prose += "the quick brown fox jumps over the lazy dog " + std::to_string(i) + "\r\n";
  v.push_back(text(prose));
  Bytes runs;
  for (int i = 0; i < 6; ++i)
    runs.insert(runs.end(), static_cast<size_t>(40 + 90 * i), i % 2 ? 0x90 : 0x41 + i);
  v.push_back(runs);
  Bytes all;
  for (int i = 0; i < 512; ++i) all.push_back(static_cast<uint8_t>(i * 7));
  v.push_back(all);
  v.push_back(text("A"));
  return v;
}

bool write_file(const std::string& path, const Bytes& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

// The decoder targets' set-up: flags, chunk, output space, parameter, seed.
Bytes with_setup(uint8_t flags, uint16_t chunk, uint16_t out, uint8_t param, const Bytes& data) {
  Bytes b = {flags,
             static_cast<uint8_t>(chunk),
             static_cast<uint8_t>(chunk >> 8),
             static_cast<uint8_t>(out),
             static_cast<uint8_t>(out >> 8),
             param,
             0x33};
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

sfx::ArchiveMember member(const std::string& name, uint8_t method, const Bytes& original,
                          Bytes data) {
  sfx::ArchiveMember m;
  m.name = name;
  m.date = 0x5A21;
  m.time = 0x6000;
  m.method = method;
  m.data = std::move(data);
  m.crc = sfx::crc16_of(original);
  m.osize = static_cast<uint32_t>(original.size());
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sfx_fuzz_corpus DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::vector<Bytes> s = samples();
  bool ok = true;
  // The whole tree is written anew, so that no seed of a target renamed or
  // removed stays behind; each target's folder is made by its first seed.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  auto put = [&](const std::string& target, const std::string& name, const Bytes& data) {
    const std::string folder = dir + "/" + target;
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made || !write_file(folder + "/" + name, data)) {
      std::fprintf(stderr, "sfx_fuzz_corpus: cannot write %s/%s\n", folder.c_str(), name.c_str());
      ok = false;
    }
  };

  // Split seeds: chunks and output space vary (flags 7); whole seeds: one size.
  for (size_t i = 0; i < s.size(); ++i) {
    const std::string n = std::to_string(i);
    for (const char* rle_target : {"fuzz_rle", "fuzz_rle_diff"}) {
      put(rle_target, "whole" + n, with_setup(0, 4095, 4095, 0x41, sfx::rle_encode(s[i])));
      put(rle_target, "split" + n, with_setup(7, 5, 0, 0x41, sfx::rle_encode(s[i])));
    }
    const Bytes m9 = sfx::method9_encode(s[i]);
    const uint16_t width = static_cast<uint16_t>(9 + i % 5);
    const Bytes m8 = sfx::method8_encode(s[i], width);  // its first byte is the width
    for (const char* target : {"fuzz_lzw", "fuzz_lzw_diff"}) {
      put(target, "m9whole" + n, with_setup(0, 4095, 4095, 0x80, m9));
      put(target, "m9split" + n, with_setup(7, 3, 0, 0x80, m9));
      put(target, "m8split" + n,
          with_setup(7, 4, 0, static_cast<uint8_t>(m8[0]), Bytes(m8.begin() + 1, m8.end())));
    }
    // Cut inside a group, and with bits flipped: damaged chains, codes past
    // the next entry, the state block filled with 0xFF.
    put("fuzz_lzw_diff", "m9cut" + n,
        with_setup(7, 40, 0, 0x80, Bytes(m9.begin(), m9.begin() + (m9.size() + 1) / 2)));
    Bytes m8_flipped(m8.begin() + 1, m8.end());
    for (size_t k = 2; k < m8_flipped.size(); k += 37) m8_flipped[k] ^= 0x21;
    put("fuzz_lzw_diff", "m8flipped" + n,
        with_setup(0x0D, 300, 0, static_cast<uint8_t>(m8[0]), m8_flipped));
    const Bytes m10 = sfx::m10_encode(s[i]);
    put("fuzz_m10", "whole" + n, with_setup(0, 4095, 4095, 0, m10));
    put("fuzz_m10", "split" + n, with_setup(7, 2, 0, 0, m10));
    put("fuzz_m10_diff", "whole" + n, with_setup(0, 4095, 4095, 0, m10));
    put("fuzz_m10_diff", "split" + n, with_setup(7, 9, 0, 0, m10));
    // Cut short, and with bits flipped; the state block filled with 0xFF.
    put("fuzz_m10_diff", "cut" + n,
        with_setup(0x08, 4095, 0, 0, Bytes(m10.begin(), m10.begin() + m10.size() / 2)));
    Bytes m10_flipped = m10;
    for (size_t k = 3; k < m10_flipped.size(); k += 41) m10_flipped[k] ^= 0x10;
    put("fuzz_m10_diff", "flipped" + n, with_setup(0x0D, 300, 0, 0, m10_flipped));
    const Bytes m11 = sfx::m11_encode(s[i]);
    put("fuzz_m11", "whole" + n, with_setup(0, 4095, 4095, 0, m11));
    put("fuzz_m11", "split" + n, with_setup(7, 3, 0, 0, m11));
    put("fuzz_m11_diff", "whole" + n, with_setup(0, 4095, 4095, 0, m11));
    put("fuzz_m11_diff", "split" + n, with_setup(7, 9, 0, 0, m11));
    // Cut off, and with one bit flipped halfway (the state filled with 0xFF).
    put("fuzz_m11_diff", "cut" + n,
        with_setup(7, 40, 0, 0, Bytes(m11.begin(), m11.begin() + (m11.size() + 1) / 2)));
    Bytes flipped = m11;
    flipped[flipped.size() / 2] ^= 0x08;
    put("fuzz_m11_diff", "flipped" + n, with_setup(0x0D, 300, 0, 0, flipped));
  }
  // Method 11 over more than one output space and input chunk: the fast
  // loop and the hand-overs between it and the careful loop.
  {
    Bytes long_prose;
    while (long_prose.size() < 20000) long_prose = long_prose + s[0] + s[2];
    put("fuzz_m11_diff", "long", with_setup(1, 3000, 0, 0, sfx::m11_encode(long_prose)));
  }
  // Method 10: enough literals to fill the dictionary's 7935 entries and
  // then recycle about five hundred, so the recycling scan runs.
  Bytes noise(9000);
  std::mt19937 rng(10);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
  const Bytes full = sfx::m10_encode(noise);
  put("fuzz_m10", "full_dictionary", with_setup(0, 4095, 4095, 0, full));
  // The same for the differential target, split, so that the fast loop
  // and the careful loop take turns with the scan.
  put("fuzz_m10_diff", "full_dictionary", with_setup(3, 2000, 0, 0, full));
  // Prose long enough to recycle thousands of entries along long chains.
  std::string long_prose;
  for (int i = 0; long_prose.size() < 60000; ++i)
    long_prose += "entry " + std::to_string(i * 7919 % 1000) + " of the table, " +
                  (i % 3 ? "used again" : "recycled by age") + ".\r\n";
  put("fuzz_m10_diff", "long", with_setup(1, 3000, 0, 0, sfx::m10_encode(text(long_prose))));
  // LZW: 2.5 MiB of long runs from a few kilobytes of codes, so that the
  // decoder's history slides and strings that slid out are walked.
  Bytes long_runs;
  for (size_t i = 0; long_runs.size() < (2560u << 10); ++i)
    long_runs.insert(long_runs.end(), 20000 + 977 * (i % 7), static_cast<uint8_t>('a' + i % 5));
  for (const char* target : {"fuzz_lzw", "fuzz_lzw_diff"})
    put(target, "m9slides", with_setup(0, 4095, 4095, 0x80, sfx::method9_encode(long_runs)));

  // Archives: one member of each method, comments for the archive and two
  // members, and a second archive with a damaged stretch between members.
  sfx::ArchiveContents all;
  all.comment = "ARCHIVE COMMENT";
  all.members.push_back(member("STORED.TXT", 2, s[0], s[0]));
  all.members.push_back(member("RLE.BIN", 3, s[1], sfx::rle_encode(s[1])));
  all.members.push_back(member("LZW8.TXT", 8, s[0], sfx::method8_encode(s[0], 12)));
  all.members.push_back(member("LZW9.BIN", 9, s[2], sfx::method9_encode(s[2])));
  all.members.push_back(member("M10.TXT", 10, s[0], sfx::m10_encode(s[0])));
  all.members.push_back(member("M11.BIN", 11, s[1], sfx::m11_encode(s[1])));
  all.members[1].comment = "RUNS";
  all.members[4].comment = "M10 MEMBER";
  Bytes every;
  std::string error;
  if (!sfx::build_archive(all, &every, &error)) {
    std::fprintf(stderr, "sfx_fuzz_corpus: %s\n", error.c_str());
    return 1;
  }
  sfx::ArchiveContents two;
  two.members.push_back(member("A.TXT", 2, s[3], s[3]));
  two.members.push_back(member("B.TXT", 3, s[0], sfx::rle_encode(s[0])));
  Bytes damaged;
  if (!sfx::build_archive(two, &damaged, &error)) return 1;
  damaged.insert(damaged.begin() + 29 + 1, {0x1A, 0x07, 'X', 0x1A, 0x1A});

  put("fuzz_header", "every", Bytes{0x00} + every);
  put("fuzz_header", "damaged", Bytes{0x80} + damaged);
  put("fuzz_posix", "every", every);
  put("fuzz_posix", "damaged", damaged);
  // fuzz_stub: 10 set-up bytes, then the tail, the keys and the archive.
  const Bytes tail = text("/W OUT");
  Bytes quiet = {0x01, static_cast<uint8_t>(tail.size()), 0, 0, 0, 0, 0, 0, 0, 0};
  quiet.insert(quiet.end(), tail.begin(), tail.end());
  put("fuzz_stub", "every", quiet + every);
  Bytes asked = {0x01, 0, 2, 0, 0, 0, 0, 0, 0, 0, 'x', 'y'};
  put("fuzz_stub", "damaged", asked + damaged);
  Bytes read_fault = {0x81, 0, 0, 0, 9, 0, 31, 0, 0, 0};
  put("fuzz_stub", "readfault", read_fault + every);
  // fuzz_archive_read: a fault byte, then the file: a raw archive, one
  // behind a stub's configuration block, one behind noise for the search,
  // and reads failing halfway.
  put("fuzz_archive_read", "raw", Bytes{0x00} + every);
  put("fuzz_archive_read", "damaged", Bytes{0x00} + damaged);
  Bytes stub = text("MZ") + Bytes(300, 0x1A);
  stub.insert(stub.end(), sfx::stub_signature_head, sfx::stub_signature_head + 8);
  stub.insert(stub.end(), sfx::stub_signature_tail, sfx::stub_signature_tail + 8);
  stub.resize(stub.size() + sizeof(sfx::StubImageConfig) - sfx::stub_signature_size + 40);
  Bytes program;
  if (!sfx::wrap_archive(stub, every, "P.EXE", &program, &error)) {
    std::fprintf(stderr, "sfx_fuzz_corpus: %s\n", error.c_str());
    return 1;
  }
  put("fuzz_archive_read", "program", Bytes{0x00} + program);
  Bytes foreign = text("MZ");
  for (int i = 0; i < 700; ++i) foreign.push_back(i % 5 == 0 ? 0x1A : static_cast<uint8_t>(rng()));
  put("fuzz_archive_read", "foreign", Bytes{0x00} + foreign + damaged);
  put("fuzz_archive_read", "readfault", Bytes{0xC0} + every);
  return ok ? 0 : 1;
}
