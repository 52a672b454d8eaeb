// CRC-16 over the decoded bytes: the table variant, which runs everywhere,
// and the choice of the variant that every call uses.
//
// The first table is the standard one (entry i: the register after the byte
// i from 0); tables 1 to 7 give the effect of a byte followed by that many
// zero bytes, so eight bytes take one step of eight independent lookups
// instead of eight dependent ones.
#include "format/crc16.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>

#include "format/crc16_variants.h"

namespace sfx {
namespace crc16_variants {
namespace {

using Tables = std::array<std::array<uint16_t, 256>, 8>;

constexpr Tables make_tables() {
  Tables t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
    t[0][i] = static_cast<uint16_t>(c);
  }
  for (std::size_t k = 1; k < 8; ++k)
    for (unsigned i = 0; i < 256; ++i)
      t[k][i] = static_cast<uint16_t>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
  return t;
}

constexpr Tables crc_tables = make_tables();

}  // namespace

uint16_t table(uint16_t crc, const uint8_t* data, size_t n) {
  const auto& t = crc_tables;
  unsigned c = crc;
  for (; n >= 8; n -= 8, data += 8) {
    const unsigned x = c ^ (data[0] | data[1] << 8);
    c = t[7][x & 0xFF] ^ t[6][x >> 8] ^ t[5][data[2]] ^ t[4][data[3]] ^ t[3][data[4]] ^
        t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
  }
  for (; n > 0; --n) c = (c >> 8) ^ t[0][(c ^ *data++) & 0xFF];
  return static_cast<uint16_t>(c);
}

}  // namespace crc16_variants

namespace {

using crc16_variants::Impl;

struct VariantEntry {
  const char* name;
  Impl impl;  // nullptr: not in this build
  bool (*available)();
};

bool always() { return true; }

// In the order of Crc16Variant.
constexpr VariantEntry variant_table[] = {
    {"table", crc16_variants::table, always},
#ifdef SFX_CRC16_X86
    {"clmul", crc16_variants::clmul, crc16_variants::cpu_has_clmul},
    {"vclmul", crc16_variants::vclmul, crc16_variants::cpu_has_vclmul},
#else
    {"clmul", nullptr, nullptr},
    {"vclmul", nullptr, nullptr},
#endif
#ifdef SFX_CRC16_ARM
    {"pmull", crc16_variants::pmull, crc16_variants::cpu_has_pmull},
#else
    {"pmull", nullptr, nullptr},
#endif
};
static_assert(std::size(variant_table) == std::size(crc16_all_variants));

// Fastest first.
constexpr Crc16Variant preference[] = {Crc16Variant::vclmul, Crc16Variant::clmul,
                                       Crc16Variant::pmull, Crc16Variant::table};

// Below this many bytes the folding variants' set-up and reduction cost about
// as much as the table (more at 16 and 24 bytes), so short calls go to the
// table straight, without the indirect call: they run as fast as before.
constexpr size_t short_input = 32;

constexpr uint8_t none_chosen = 0xFF;
// Relaxed is enough: every variant gives the same results, so a call that
// races with a change may use either.
std::atomic<uint8_t> active{none_chosen};

bool usable(Crc16Variant v) {
  const size_t i = static_cast<size_t>(v);
  return i < std::size(variant_table) && variant_table[i].impl != nullptr &&
         variant_table[i].available();
}

Impl active_impl() {
  uint8_t v = active.load(std::memory_order_relaxed);
  if (v == none_chosen) v = static_cast<uint8_t>(crc16_select());
  return variant_table[v].impl;
}

uint16_t crc16_run(uint16_t crc, const uint8_t* data, size_t n) {
  if (n < short_input) return crc16_variants::table(crc, data, n);
  return active_impl()(crc, data, n);
}

}  // namespace

crc16_variants::Impl crc16_variants::usable_impl(Crc16Variant v) {
  return usable(v) ? variant_table[static_cast<size_t>(v)].impl : nullptr;
}

Crc16Variant crc16_select() {
  Crc16Variant chosen = Crc16Variant::table;
  for (const Crc16Variant v : preference) {
    if (usable(v)) {
      chosen = v;
      break;
    }
  }
  active.store(static_cast<uint8_t>(chosen), std::memory_order_relaxed);
  return chosen;
}

bool crc16_force(Crc16Variant v) {
  if (!usable(v)) return false;
  active.store(static_cast<uint8_t>(v), std::memory_order_relaxed);
  return true;
}

bool crc16_force(const char* name) {
  for (const Crc16Variant v : crc16_all_variants)
    if (std::strcmp(crc16_name(v), name) == 0) return crc16_force(v);
  return false;
}

Crc16Variant crc16_active() {
  const uint8_t v = active.load(std::memory_order_relaxed);
  return v == none_chosen ? crc16_select() : static_cast<Crc16Variant>(v);
}

const char* crc16_name(Crc16Variant v) {
  const size_t i = static_cast<size_t>(v);
  return i < std::size(variant_table) ? variant_table[i].name : "";
}

uint16_t crc16_update(uint16_t crc, uint16_t count, const uint8_t* data) {
  return crc16_run(crc, data, count);
}

uint16_t crc16_of(std::span<const uint8_t> data) { return crc16_run(0, data.data(), data.size()); }

}  // namespace sfx
