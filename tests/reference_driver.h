// The reference driver of the DecoderCall protocol, for the tests, the fuzz
// targets and the bench (nothing in src/ runs it): it feeds a decoder its
// input in chunks, each chunk at the start of the caller's input buffer with
// unconsumed input left in place, offers output space call by call, hands
// each call's output to a sink, and checks every call against the protocol.
// A breach ends the run with a status that says which; nothing aborts.
//
// The extraction runs a step of its own (archive/member_step.h, shared by
// the stub and sfxbuild test), which ends a member when a final call
// neither consumes nor produces. Here every call that returns 0 without
// consuming or producing is a breach, final or not.
//
// Header-only and pure: no I/O, no allocation, no exceptions. The caller
// hands in both buffers. Under AddressSanitizer, while a decoder runs, the
// input it has consumed, the input buffer past the bytes offered and the
// output buffer past the space offered are poisoned, so a look outside the
// protocol's bytes is reported where it happens.
#ifndef SFX_TESTS_REFERENCE_DRIVER_H_
#define SFX_TESTS_REFERENCE_DRIVER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#if defined(__SANITIZE_ADDRESS__)
#define SFX_DRIVER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SFX_DRIVER_ASAN 1
#endif
#endif
#ifdef SFX_DRIVER_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace sfx {

enum class DriveStatus : uint8_t {
  running,          // the member goes on (step only)
  done,             // the decoder returned 1
  over_consumed,    // in_count came back above the input offered
  over_produced,    // out_count came back above the space offered
  bad_return,       // the decoder returned neither 0 nor 1
  no_progress,      // a call returned 0 without consuming or producing
  call_after_done,  // step was called once the run had ended
  output_limit,     // the output reached DriveLimits::max_output
  call_limit,       // the calls reached DriveLimits::max_calls
  source_failed,    // the input source could not deliver a chunk
  sink_stopped,     // the sink refused a call's output
};

constexpr const char* drive_status_text(DriveStatus s) {
  switch (s) {
    case DriveStatus::running: return "running";
    case DriveStatus::done: return "done";
    case DriveStatus::over_consumed: return "consumed more than offered";
    case DriveStatus::over_produced: return "produced more than offered";
    case DriveStatus::bad_return: return "returned neither 0 nor 1";
    case DriveStatus::no_progress: return "returned 0 without consuming or producing";
    case DriveStatus::call_after_done: return "called after the run ended";
    case DriveStatus::output_limit: return "output limit reached";
    case DriveStatus::call_limit: return "call limit reached";
    case DriveStatus::source_failed: return "input source failed";
    case DriveStatus::sink_stopped: return "output sink stopped";
  }
  return "unknown";
}

// One chunk from the input source, written at the start of the input buffer.
struct InputChunk {
  uint16_t count = 0;   // bytes placed in the buffer
  bool final = false;   // the member's input ends here (a count of 0 is final too)
  bool failed = false;  // nothing could be read: the run ends with source_failed
};

struct DriveLimits {
  uint64_t max_output = UINT64_MAX;  // the run stops once this much has been produced
  uint64_t max_calls = UINT64_MAX;
};

// The last decoder call: what was offered and what came back.
struct DecoderCallRecord {
  const uint8_t* input = nullptr;
  uint16_t offered_in = 0, offered_out = 0;
  uint16_t in_count = 0, out_count = 0;  // as the decoder returned them
  uint8_t final = 0;
  uint8_t returned = 0;
};

// How a run ended, with its totals.
struct DriveOutcome {
  DriveStatus status = DriveStatus::running;
  uint64_t calls = 0;
  uint64_t consumed = 0;  // input bytes reported consumed
  uint64_t produced = 0;  // output bytes handed to the sink
  DecoderCallRecord last_call;
};

// Input from memory: each fill copies the next piece of at most `want` bytes.
class MemoryInput {
 public:
  explicit MemoryInput(std::span<const uint8_t> data) : data_(data) {}

  InputChunk fill(uint8_t* buf, uint16_t capacity, size_t want) {
    size_t n = data_.size() - pos_;
    if (want < n) n = want;
    if (capacity < n) n = capacity;
    if (n > 0) std::memcpy(buf, data_.data() + pos_, n);
    pos_ += n;
    return {static_cast<uint16_t>(n), pos_ == data_.size(), false};
  }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

// A decoder whose state block is passed on every call (methods 8 to 11).
struct StateBlockDecoder {
  uint8_t (*decode)(const uint8_t* input, uint16_t& in_count, uint8_t* output, uint16_t& out_count,
                    void* state, uint8_t final);
  void* state;

  uint8_t operator()(const uint8_t* input, uint16_t& in_count, uint8_t* output, uint16_t& out_count,
                     uint8_t final) const {
    return decode(input, in_count, output, out_count, state, final);
  }
};

// Drives one member. Decode is called as
//   uint8_t decode(const uint8_t* input, uint16_t& in_count, uint8_t* output,
//                  uint16_t& out_count, uint8_t final);
// Io provides
//   InputChunk fill(uint8_t* buf, uint16_t capacity);  // the next chunk, at buf
//   uint16_t out_space();                             // space for the next call
//   bool sink(const uint8_t* data, uint16_t count);   // a call's output; false stops
// The source is not asked again once it has delivered the final chunk; a
// decoder still running then gets calls with no input and final set. The
// output of every call starts at the output buffer's start.
template <typename Decode, typename Io>
class ReferenceDriver {
 public:
  ReferenceDriver(Decode decode, Io& io, std::span<uint8_t> in_buf, std::span<uint8_t> out_buf,
                  DriveLimits limits = {})
      : decode_(decode), io_(io), in_buf_(in_buf), out_buf_(out_buf), limits_(limits) {}

  // One decoder call, after reading a chunk if the last one is used up.
  // Returns running while the member goes on, else how it ended.
  DriveStatus step() {
    if (status_ != DriveStatus::running) return DriveStatus::call_after_done;
    if (chunk_left_ == 0 && !final_) {
      const InputChunk chunk = io_.fill(in_buf_.data(), capacity(in_buf_));
      if (chunk.failed) return finish(DriveStatus::source_failed);
      chunk_pos_ = 0;
      chunk_left_ = chunk.count;
      final_ = chunk.final || chunk.count == 0;
    } else if (chunk_left_ == 0) {
      chunk_pos_ = 0;
    }

    DecoderCallRecord& c = last_;
    c.input = in_buf_.data() + chunk_pos_;
    c.offered_in = chunk_left_;
    const uint16_t space = io_.out_space();
    c.offered_out = space < capacity(out_buf_) ? space : capacity(out_buf_);
    c.final = final_ ? 1 : 0;
    c.in_count = c.offered_in;
    c.out_count = c.offered_out;
    guard_buffers();
    c.returned = decode_(c.input, c.in_count, out_buf_.data(), c.out_count, c.final);
    release_buffers();
    ++calls_;

    if (c.in_count > c.offered_in) return finish(DriveStatus::over_consumed);
    if (c.out_count > c.offered_out) return finish(DriveStatus::over_produced);
    if (c.returned > 1) return finish(DriveStatus::bad_return);
    consumed_ += c.in_count;
    produced_ += c.out_count;
    chunk_pos_ = static_cast<uint16_t>(chunk_pos_ + c.in_count);
    chunk_left_ = static_cast<uint16_t>(chunk_left_ - c.in_count);
    if (c.out_count > 0 && !io_.sink(out_buf_.data(), c.out_count))
      return finish(DriveStatus::sink_stopped);
    if (c.returned == 1) return finish(DriveStatus::done);
    if (c.in_count == 0 && c.out_count == 0) return finish(DriveStatus::no_progress);
    if (produced_ >= limits_.max_output) return finish(DriveStatus::output_limit);
    if (calls_ >= limits_.max_calls) return finish(DriveStatus::call_limit);
    return DriveStatus::running;
  }

  // Steps until the run ends; returns how.
  DriveStatus run() {
    DriveStatus s;
    do s = step();
    while (s == DriveStatus::running);
    return s;
  }

  DriveOutcome outcome() const { return {status_, calls_, consumed_, produced_, last_}; }

 private:
  static uint16_t capacity(std::span<uint8_t> buf) {
    return buf.size() < 0xFFFF ? static_cast<uint16_t>(buf.size()) : uint16_t{0xFFFF};
  }

  DriveStatus finish(DriveStatus s) {
    status_ = s;
    return s;
  }

  // AddressSanitizer poisons in 8-byte granules and leaves a granule that
  // the region ends inside addressable, so the offered bytes never are.
  void guard_buffers() {
#ifdef SFX_DRIVER_ASAN
    const size_t offered_end = chunk_pos_ + size_t{last_.offered_in};
    ASAN_POISON_MEMORY_REGION(in_buf_.data(), chunk_pos_);
    ASAN_POISON_MEMORY_REGION(in_buf_.data() + offered_end, in_buf_.size() - offered_end);
    ASAN_POISON_MEMORY_REGION(out_buf_.data() + last_.offered_out,
                              out_buf_.size() - last_.offered_out);
#endif
  }
  void release_buffers() {
#ifdef SFX_DRIVER_ASAN
    ASAN_UNPOISON_MEMORY_REGION(in_buf_.data(), in_buf_.size());
    ASAN_UNPOISON_MEMORY_REGION(out_buf_.data(), out_buf_.size());
#endif
  }

  Decode decode_;
  Io& io_;
  std::span<uint8_t> in_buf_;
  std::span<uint8_t> out_buf_;
  DriveLimits limits_;
  DriveStatus status_ = DriveStatus::running;
  DecoderCallRecord last_;
  uint16_t chunk_pos_ = 0;
  uint16_t chunk_left_ = 0;
  bool final_ = false;
  uint64_t calls_ = 0;
  uint64_t consumed_ = 0;
  uint64_t produced_ = 0;
};

// A whole member from memory: each chunk is chunk_size() bytes (or what is
// left), each call gets out_space() bytes of space, each call's output goes
// to sink(data, count), which returns false to stop.
template <typename Decode, typename ChunkSize, typename Space, typename Sink>
DriveOutcome drive_from_memory(Decode decode, std::span<const uint8_t> data,
                               std::span<uint8_t> in_buf, std::span<uint8_t> out_buf,
                               ChunkSize chunk_size, Space out_space, Sink sink,
                               DriveLimits limits = {}) {
  struct Io {
    MemoryInput input;
    ChunkSize& chunk_fn;
    Space& space_fn;
    Sink& sink_fn;
    InputChunk fill(uint8_t* buf, uint16_t cap) { return input.fill(buf, cap, chunk_fn()); }
    uint16_t out_space() { return space_fn(); }
    bool sink(const uint8_t* p, uint16_t n) { return sink_fn(p, n); }
  } io{MemoryInput(data), chunk_size, out_space, sink};
  ReferenceDriver<Decode, Io> driver(decode, io, in_buf, out_buf, limits);
  driver.run();
  return driver.outcome();
}

}  // namespace sfx

#endif  // SFX_TESTS_REFERENCE_DRIVER_H_
