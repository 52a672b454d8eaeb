// Packs the DOS program: its code segment (the image between the MZ header
// and the data segment) is stored packed behind the unpacker of
// src/platform/dos/depack.S, which unpacks it above the 64 KiB data segment
// at start. The data segment stays as it is, so the builder finds and
// patches the configuration block in it. A build tool; no part of a stub.
// Usage: dos_pack UNPACKED.EXE DEPACK.BIN PACKED.EXE
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t window = 4096;  // distances 1 to 4096
constexpr size_t min_match = 3;
constexpr size_t max_match = 18;

bool read_file(const char* path, Bytes* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

uint16_t word_at(const Bytes& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
void put_word(Bytes& b, size_t at, size_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Greedy matching over the whole window: the stream depack.S reads.
Bytes pack(const Bytes& in) {
  Bytes out;
  size_t flags_at = 0;
  int bit = 8;
  for (size_t at = 0; at < in.size();) {
    if (bit == 8) {
      flags_at = out.size();
      out.push_back(0);
      bit = 0;
    }
    size_t best = 0, best_distance = 0;
    const size_t first = at > window ? at - window : 0;
    for (size_t from = first; from < at; ++from) {
      size_t n = 0;
      while (n < max_match && at + n < in.size() && in[from + n] == in[at + n]) ++n;
      if (n > best) {
        best = n;
        best_distance = at - from;
      }
    }
    if (best >= min_match) {
      const size_t word = (best_distance - 1) | (best - min_match) << 12;
      out.push_back(static_cast<uint8_t>(word));
      out.push_back(static_cast<uint8_t>(word >> 8));
      at += best;
    } else {
      out[flags_at] |= static_cast<uint8_t>(1 << bit);
      out.push_back(in[at++]);
    }
    ++bit;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  Bytes exe, depack;
  if (argc != 4 || !read_file(argv[1], &exe) || !read_file(argv[2], &depack) || exe.size() < 32 ||
      exe[0] != 'M' || exe[1] != 'Z' || depack.size() < 4) {
    std::fprintf(stderr, "usage: dos_pack UNPACKED.EXE DEPACK.BIN PACKED.EXE\n");
    return 2;
  }
  // The linker script puts the data segment at paragraph __mz_ss of the image.
  const size_t code_bytes = size_t{word_at(exe, 0x0E)} * 16;
  const Bytes code(exe.begin() + 32, exe.begin() + 32 + code_bytes);
  const Bytes data(exe.begin() + 32 + code_bytes, exe.end());
  const Bytes packed = pack(code);
  put_word(depack, 2, packed.size());

  Bytes image = depack;
  image.insert(image.end(), packed.begin(), packed.end());
  image.resize((image.size() + 15) / 16 * 16, 0);
  const size_t front = image.size();
  image.insert(image.end(), data.begin(), data.end());

  Bytes out(exe.begin(), exe.begin() + 32);
  const size_t file_bytes = 32 + image.size();
  put_word(out, 2, file_bytes % 512);
  put_word(out, 4, (file_bytes + 511) / 512);
  // Beyond the loaded image: the rest of the 64 KiB data segment, then the
  // unpacked code above it.
  put_word(out, 0x0A, (0x10000 + code_bytes - data.size() + 15) / 16);
  put_word(out, 0x0E, front / 16);
  out.insert(out.end(), image.begin(), image.end());

  std::ofstream o(argv[3], std::ios::binary);
  o.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  if (!o) {
    std::fprintf(stderr, "dos_pack: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
