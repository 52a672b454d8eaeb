// Bit fields packed least significant bit first, as every bit stream of the
// format is: the first bit written is bit 0 of the first byte. Used by the
// encoders and by the tests that build streams by hand.
#ifndef SFX_UTIL_BIT_WRITER_H_
#define SFX_UTIL_BIT_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace sfx {

class BitWriter {
 public:
  // Appends the low nbits of value (nbits 0 to 32), its bit 0 first.
  void put(uint32_t value, unsigned nbits) {
    acc_ |= (uint64_t{value} & ((uint64_t{1} << nbits) - 1)) << fill_;
    fill_ += nbits;
    while (fill_ >= 8) {
      out_.push_back(static_cast<uint8_t>(acc_));
      acc_ >>= 8;
      fill_ -= 8;
    }
  }

  // Pads the last byte with zero bits: the next field starts a new byte.
  void flush() {
    if (fill_ > 0) {
      out_.push_back(static_cast<uint8_t>(acc_));
      acc_ = 0;
      fill_ = 0;
    }
  }

  // Bits written so far, the padding of flush() included.
  uint64_t bit_count() const { return uint64_t{out_.size()} * 8 + fill_; }

  // Every byte written so far, a partly written last byte padded with zero
  // bits; the writer itself goes on where it was.
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> b = out_;
    if (fill_ > 0) b.push_back(static_cast<uint8_t>(acc_));
    return b;
  }

  // Flushes and hands over the bytes; the writer starts again empty.
  std::vector<uint8_t> finish() {
    flush();
    return std::exchange(out_, {});
  }

  void reserve(size_t bytes) { out_.reserve(bytes); }

 private:
  std::vector<uint8_t> out_;  // whole bytes
  uint64_t acc_ = 0;          // the fill_ bits not yet in out_, lowest first
  unsigned fill_ = 0;         // 0 to 7 between calls
};

}  // namespace sfx

#endif  // SFX_UTIL_BIT_WRITER_H_
