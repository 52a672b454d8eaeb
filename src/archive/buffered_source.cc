// The buffered reads behind list and test. A read inside the buffer is a
// copy; one outside it fills the buffer from the read position, except a
// read as large as the buffer, which goes straight to the caller.
#include "archive/buffered_source.h"

#include <algorithm>
#include <cstring>

namespace sfx {

DosResult BufferedSource::read(Handle /*handle*/, uint8_t* buffer, uint16_t count) {
  DosResult r;
  while (r.value < count) {
    const uint64_t at = position_;
    const size_t want = count - r.value;
    size_t n = 0;
    if (at >= buffer_start_ && at < buffer_start_ + buffer_fill_) {
      n = std::min<size_t>(want, buffer_start_ + buffer_fill_ - at);
      std::memcpy(buffer + r.value, buffer_.get() + (at - buffer_start_), n);
    } else {
      const bool direct = want >= buffer_size;
      if (!direct && !buffer_) buffer_ = std::make_unique<uint8_t[]>(buffer_size);
      const int64_t got = direct ? file_.read_at(at, buffer + r.value, want)
                                 : file_.read_at(at, buffer_.get(), buffer_size);
      if (got < 0) {
        r.error = file_.last_failure().code;
        return r;
      }
      if (got == 0) break;  // the end of the file
      if (direct) {
        n = static_cast<size_t>(got);
      } else {
        buffer_start_ = at;
        buffer_fill_ = static_cast<size_t>(got);
        continue;
      }
    }
    r.value += static_cast<uint32_t>(n);
    position_ += n;
  }
  return r;
}

DosResult BufferedSource::seek_set(Handle /*handle*/, uint32_t position) {
  position_ = position;
  return {position, 0};
}

// As on the stub's host: a move never goes past 0xFFFFFFFF, nor back from a
// read position beyond it, and positions are told saturated.
DosResult BufferedSource::seek_forward(Handle /*handle*/, uint32_t offset) {
  constexpr uint64_t last = 0xFFFFFFFFu;
  if (offset != 0 && position_ < last) position_ = std::min(position_ + offset, last);
  return {static_cast<uint32_t>(std::min(position_, last)), 0};
}

}  // namespace sfx
