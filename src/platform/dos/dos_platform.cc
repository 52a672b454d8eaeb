// The DOS host: INT 21h services behind the platform interface. DOS error
// codes pass through as they come. Names are DOS names already; the
// console is code page 437 already; so bytes pass as they are, except archive
// text on the console device, whose control bytes are shown as '?'.
#include "platform/dos/dos_platform.h"

#include <cstring>

namespace sfx {
namespace {

constexpr uint8_t cr = 0x0D;
constexpr uint16_t max_tail = 126;
constexpr uint16_t env_max = 0x8000;  // DOS keeps environments below 32 KiB
constexpr uint16_t error_file_exists = 80;
constexpr uint8_t attr_read_only = 0x01;
constexpr uint8_t attr_directory = 0x10;
constexpr uint8_t attr_kept = 0x26;  // hidden, system, archive: carried over to a new file

DosPlatform* g_break_host = nullptr;  // the host whose output Ctrl-C removes

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_ignoring_case(const char* a, const char* b) {
  for (; *a != '\0' && upper(*a) == upper(*b); ++a, ++b) {
  }
  return upper(*a) == upper(*b);
}

// Where the last part of a path begins: behind its last backslash or colon.
size_t name_start(const char* path) {
  size_t start = 0;
  for (size_t i = 0; path[i] != '\0'; ++i)
    if (path[i] == '\\' || path[i] == ':') start = i + 1;
  return start;
}

void copy_text(char* out, const char* text, size_t size) {
  size_t i = 0;
  for (; i + 1 < size && text[i] != '\0'; ++i) out[i] = text[i];
  out[i] = '\0';
}

}  // namespace

DosPlatform::DosPlatform(DosServices& dos, const DosStart& start)
    : dos_(dos), psp_(start.psp), data_segment_(start.data_segment) {
  g_break_host = this;
  major_ = static_cast<uint8_t>(call(0x3000).ax);

  // The data segment reaches 64 KiB, or as far as DOS gave the program memory.
  uint8_t word[2];
  dos_.read_far(psp_, 2, word, 2);
  const uint16_t top = static_cast<uint16_t>(word[0] | word[1] << 8);
  const uint32_t have = top > data_segment_ ? static_cast<uint32_t>(top - data_segment_) * 16 : 0;
  heap_next_ = start.heap_begin;
  heap_end_ = have < 0x10000 ? have : 0x10000;
  if (heap_end_ < heap_next_) heap_end_ = heap_next_;
  const uint32_t data_end = data_segment_ + heap_end_ / 16;
  const uint32_t code_end = uint32_t{start.code_segment} + start.code_paragraphs;
  own_paragraphs_ = static_cast<uint16_t>((data_end > code_end ? data_end : code_end) - psp_);

  // The command tail, before anything can use the transfer area it shares.
  uint8_t length = 0;
  dos_.read_far(psp_, 0x80, &length, 1);
  if (length > max_tail) length = max_tail;
  dos_.read_far(psp_, 0x81, tail_, length);
  tail_[length] = cr;

  std::memset(env_, 0, sizeof env_);
  dos_.read_far(psp_, 0x2C, word, 2);
  const uint16_t env_segment = static_cast<uint16_t>(word[0] | word[1] << 8);
  if (major_ >= 3 && env_segment != 0) {
    uint8_t pair[2];
    for (uint16_t at = 0; at < env_max; ++at) {
      dos_.read_far(env_segment, at, pair, 2);
      if (pair[0] != 0 || pair[1] != 0) continue;
      dos_.read_far(env_segment, static_cast<uint16_t>(at + 2), env_ + 2, 2);
      dos_.read_far(env_segment, static_cast<uint16_t>(at + 4), env_ + 4, name_size - 1);
      env_[sizeof env_ - 1] = 0;
      break;
    }
  }

  // IOCTL: is standard output the console device, standard input a device?
  const DosRegs out = call(0x4400, 1);
  stdout_console_ = !out.carry() && (out.dx & 0x82) == 0x82;
  const DosRegs in = call(0x4400, 0);
  stdin_device_ = !in.carry() && (in.dx & 0x80) != 0;
}

DosRegs DosPlatform::call(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
  DosRegs r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  r.ds = data_segment_;
  r.es = data_segment_;
  dos_.int21(r);
  return r;
}

DosRegs DosPlatform::call_name(uint16_t ax, const char* name, uint16_t cx) {
  return call(ax, 0, cx, dos_.near_address(name));
}

DosResult DosPlatform::result(const DosRegs& r, uint32_t value) const {
  if (r.carry()) return {0, r.ax};
  return {value, 0};
}

void DosPlatform::exit_program(uint8_t status) { call(static_cast<uint16_t>(0x4C00 | status)); }

// --- Console ---

void DosPlatform::console_out(uint8_t byte) { call(0x0200, 0, 0, byte); }

void DosPlatform::console_text(uint8_t byte) {
  const bool control =
      (byte < 0x20 && byte != '\r' && byte != '\n' && byte != '\t') || byte == 0x7F;
  console_out(stdout_console_ && control ? static_cast<uint8_t>('?') : byte);
}

int DosPlatform::key_in_echo() {
  uint8_t key = 0;
  if (stdin_device_) {
    key = static_cast<uint8_t>(call(0x0800).ax);
  } else {
    // A file: 08h cannot tell its end, a read can.
    DosRegs r = call(0x3F00, 0, 1, dos_.near_address(&key));
    if (r.carry() || r.ax != 1) return -1;
  }
  console_out(key);
  return key;
}

// --- Process ---

uint8_t DosPlatform::major_version() { return major_; }
const uint8_t* DosPlatform::command_tail() { return tail_; }
const uint8_t* DosPlatform::environment_block() { return env_; }

// --- Memory: the heap in the data segment ---

uint16_t DosPlatform::largest_free_block() {
  return static_cast<uint16_t>((heap_end_ - heap_next_) / 16);
}

uint8_t* DosPlatform::allocate(uint16_t paragraphs) {
  const uint32_t bytes = uint32_t{paragraphs} * 16;
  if (bytes > heap_end_ - heap_next_) return nullptr;
  uint8_t* block = dos_.data_pointer(static_cast<uint16_t>(heap_next_));
  heap_next_ += bytes;
  std::memset(block, 0, bytes);
  return block;
}

// The block holds the code and the whole data segment: never less.
void DosPlatform::resize_own_block(uint16_t paragraphs) {
  DosRegs r;
  r.ax = 0x4A00;
  r.bx = paragraphs > own_paragraphs_ ? paragraphs : own_paragraphs_;
  r.ds = data_segment_;
  r.es = psp_;
  dos_.int21(r);
}

// Nothing lies beyond the data segment that plain pointers could reach.
uint8_t* DosPlatform::working_memory(size_t /*bytes*/) { return nullptr; }

// --- Files ---

void DosPlatform::true_name(const char* name, char* out) {
  DosRegs r;
  r.ax = 0x6000;
  r.si = dos_.near_address(name);
  r.di = dos_.near_address(out);
  r.ds = data_segment_;
  r.es = data_segment_;
  dos_.int21(r);
  if (r.carry()) {
    // DOS 2 has no true names: the name as given, in capitals.
    size_t i = 0;
    for (; i + 1 < name_size && name[i] != '\0'; ++i) out[i] = upper(name[i]);
    out[i] = '\0';
  }
}

DosResult DosPlatform::open_read(const char* name) {
  const DosRegs r = call_name(0x3D00, name);
  if (r.carry()) return {0, r.ax};
  true_name(name, read_name_);
  return {r.ax, 0};
}

DosResult DosPlatform::create_new(const char* name) {
  // DOS 2 has no create-new: a test first, then create.
  if (major_ < 3 && !call_name(0x4300, name).carry()) return {0, error_file_exists};
  const DosRegs r = call_name(major_ >= 3 ? 0x5B00 : 0x3C00, name);
  return result(r, r.ax);
}

DosResult DosPlatform::create(const char* name, uint16_t /*name_at*/) {
  const DosRegs attrs = call_name(0x4300, name);
  if (!attrs.carry()) {
    if ((attrs.cx & (attr_read_only | attr_directory)) != 0) return {0, dos_error::access_denied};
  } else if (attrs.ax != dos_error::file_not_found) {
    return {0, attrs.ax};
  }
  copy_text(out_path_, name, name_size);
  const size_t dir = name_start(name);
  static const char pattern[] = "~SFX0000.$$$";
  if (dir + sizeof pattern > name_size) return {0, dos_error::path_not_found};
  std::memcpy(temp_path_, name, dir);
  char* const temp = temp_path_ + dir;
  std::memcpy(temp, pattern, sizeof pattern);
  for (uint16_t n = 0; n < 10000; ++n) {
    uint16_t v = n;
    for (int i = 7; i >= 4; --i, v /= 10) temp[i] = static_cast<char>('0' + v % 10);
    if (same_ignoring_case(temp, name + dir)) continue;  // the output's own name
    const DosResult made = create_new(temp_path_);
    if (made.ok()) {
      out_handle_ = static_cast<Handle>(made.value);
      output_ = Output::writing;
      return made;
    }
    if (made.error != error_file_exists) return made;
  }
  return {0, dos_error::access_denied};
}

void DosPlatform::remove_temp() {
  call_name(0x4100, temp_path_);
  output_ = Output::none;
  out_handle_ = invalid_handle;
}

DosResult DosPlatform::commit(Handle handle) {
  const DosRegs closed = call(0x3E00, handle);
  if (closed.carry()) {
    remove_temp();
    return {0, closed.ax};
  }
  // From here the temporary file is complete, and Ctrl-C leaves it.
  output_ = Output::complete;
  uint8_t kept = 0;
  const DosRegs attrs = call_name(0x4300, out_path_);
  if (!attrs.carry()) {
    // Made read-only or a directory since the check: not replaced.
    if ((attrs.cx & (attr_read_only | attr_directory)) != 0) {
      remove_temp();
      return {0, dos_error::access_denied};
    }
    kept = static_cast<uint8_t>(attrs.cx & attr_kept);
    const DosRegs deleted = call_name(0x4100, out_path_);
    if (deleted.carry()) {
      remove_temp();
      return {0, deleted.ax};
    }
  } else if (attrs.ax != dos_error::file_not_found) {
    remove_temp();
    return {0, attrs.ax};
  }
  DosRegs r;
  r.ax = 0x5600;
  r.dx = dos_.near_address(temp_path_);
  r.di = dos_.near_address(out_path_);
  r.ds = data_segment_;
  r.es = data_segment_;
  dos_.int21(r);
  output_ = Output::none;
  out_handle_ = invalid_handle;
  if (r.carry()) {
    // The old file is gone; the new one stays under its temporary name.
    static const char kept_as[] = "The new file is kept as ";
    for (const char* p = kept_as; *p != '\0'; ++p) console_out(static_cast<uint8_t>(*p));
    for (const char* p = temp_path_; *p != '\0'; ++p) console_out(static_cast<uint8_t>(*p));
    console_out('\r');
    console_out('\n');
    return {0, r.ax};
  }
  if (kept != 0) call_name(0x4301, out_path_, kept);
  return {0, 0};
}

void DosPlatform::discard(Handle handle) {
  call(0x3E00, handle);
  remove_temp();
}

void DosPlatform::on_break() {
  if (output_ != Output::writing) return;
  call(0x3E00, out_handle_);
  remove_temp();
}

DosResult DosPlatform::read(Handle handle, uint8_t* buffer, uint16_t count) {
  if (count == 0) return {0, 0};
  const DosRegs r = call(0x3F00, handle, count, dos_.near_address(buffer));
  return result(r, r.ax);
}

// A count of 0 would cut the file at its position: nothing is asked of DOS.
DosResult DosPlatform::write(Handle handle, const uint8_t* buffer, uint16_t count) {
  if (count == 0) return {0, 0};
  const DosRegs r = call(0x4000, handle, count, dos_.near_address(buffer));
  return result(r, r.ax);
}

DosResult DosPlatform::seek_set(Handle handle, uint32_t position) {
  const DosRegs r =
      call(0x4200, handle, static_cast<uint16_t>(position >> 16), static_cast<uint16_t>(position));
  return result(r, uint32_t{r.dx} << 16 | r.ax);
}

// DOS moves by a signed offset; an unsigned one is added here, saturated,
// and the position set absolutely.
DosResult DosPlatform::seek_forward(Handle handle, uint32_t offset) {
  const DosRegs r = call(0x4201, handle, 0, 0);
  if (r.carry()) return {0, r.ax};
  const uint32_t now = uint32_t{r.dx} << 16 | r.ax;
  if (offset == 0) return {now, 0};
  const uint32_t target = offset > 0xFFFFFFFFu - now ? 0xFFFFFFFFu : now + offset;
  return seek_set(handle, target);
}

void DosPlatform::close(Handle handle) { call(0x3E00, handle); }

// Find first (4Eh) with the mask 7 into a search record of its own, the
// caller's transfer address put back at once.
bool DosPlatform::file_exists(const char* name, uint16_t /*name_at*/) {
  uint8_t record[43] = {};
  const DosRegs old = call(0x2F00);
  call(0x1A00, 0, 0, dos_.near_address(record));
  const DosRegs found = call_name(0x4E00, name, 0x07);
  DosRegs restore;
  restore.ax = 0x1A00;
  restore.dx = old.bx;
  restore.ds = old.es;
  restore.es = data_segment_;
  dos_.int21(restore);
  return !found.carry() && (record[0x15] & attr_directory) == 0;
}

// The files open for reading are the program file: the output is it when
// both true names agree.
bool DosPlatform::same_file(const char* name, uint16_t /*name_at*/, Handle /*handle*/) {
  char output[name_size];
  true_name(name, output);
  return read_name_[0] != '\0' && same_ignoring_case(output, read_name_);
}

void DosPlatform::set_file_time(Handle handle, uint16_t date, uint16_t time) {
  call(0x5701, handle, time, date);
}

bool DosPlatform::is_device_name(const uint8_t* name, size_t length) {
  size_t base = 0;
  while (base < length && name[base] != '.') ++base;
  char word[8] = {};
  if (base == 0 || base > 6) return false;
  for (size_t i = 0; i < base; ++i) word[i] = upper(static_cast<char>(name[i]));
  static const char* const devices[] = {"CON", "AUX", "PRN", "NUL", "CLOCK$"};
  for (const char* device : devices)
    if (std::strcmp(word, device) == 0) return true;
  const bool port = base == 4 && word[3] >= '1' && word[3] <= '9';
  return port && (std::memcmp(word, "COM", 3) == 0 || std::memcmp(word, "LPT", 3) == 0);
}

}  // namespace sfx

// Called by the INT 23h handler of start.S.
extern "C" void sfx_dos_break() {
  if (sfx::g_break_host != nullptr) sfx::g_break_host->on_break();
}
