// The Win32 host of sfxstub: DOS-style file services over CreateFileW,
// ReadFile and WriteFile with GetLastError mapped to DOS codes, a buffered
// console on standard output, keys from the console or a redirected input,
// and a console control handler that removes a partly written output file.
// Paths reach Windows as UTF-16: the destination prefix and the program's
// own path are host text (WTF-8), member names code page 437.
#include "platform/win32_platform.h"

#include <windows.h>

#include "platform/cp437.h"
#include "platform/win32_text.h"

namespace sfx {
namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

// What the console control handler needs, reachable from its own thread:
// the thread running the stub, the output file being written, the console
// input mode to restore and the instance whose console bytes are pending.
struct ControlState {
  HANDLE main_thread = nullptr;
  HANDLE volatile partial = nullptr;
  DWORD input_mode = 0;
  LONG volatile input_mode_changed = 0;
  Win32Platform* volatile active = nullptr;
};
ControlState g_control;

// Ctrl-C, Ctrl-Break and closing the console end the program as Windows
// would, with STATUS_CONTROL_C_EXIT. The handler runs on a thread of its
// own, so it first stops the stub's thread, as a signal would; then it marks
// the partial output file for deletion (it goes when the process's handles
// close), restores the console and writes out the pending console bytes.
BOOL WINAPI on_console_event(DWORD) {
  if (g_control.main_thread != nullptr) SuspendThread(g_control.main_thread);
  if (g_control.partial != nullptr) {
    FILE_DISPOSITION_INFO disposition = {TRUE};
    SetFileInformationByHandle(g_control.partial, FileDispositionInfo, &disposition,
                               sizeof disposition);
  }
  if (g_control.input_mode_changed)
    SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), g_control.input_mode);
  if (g_control.active != nullptr) g_control.active->flush_console();
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

DosResult failure(uint16_t code) {
  DosResult r;
  r.error = code;
  return r;
}

DosResult from_last_error() { return failure(dos_error_from_win32(GetLastError())); }

DosResult success(uint32_t value) {
  DosResult r;
  r.value = value;
  return r;
}

uint32_t saturate(LONGLONG pos) {
  return pos > static_cast<LONGLONG>(0xFFFFFFFF) ? 0xFFFFFFFFu : static_cast<uint32_t>(pos);
}

void* heap_alloc(size_t bytes) { return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes); }
void heap_free(void* p) {
  if (p != nullptr) HeapFree(GetProcessHeap(), 0, p);
}

size_t length_of(const char* s) {
  size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

// A stub path as a NUL-terminated UTF-16 string for the file functions. Its
// bytes before name_start are host text, the rest a member's name.
class WidePath {
 public:
  WidePath(const char* name, size_t length, size_t name_start) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(name);
    if (length >= sizeof local_ / sizeof local_[0])
      text_ = static_cast<char16_t*>(heap_alloc((length + 1) * sizeof(char16_t)));
    if (text_ == nullptr) return;
    text_[path_to_utf16(bytes, length, name_start, text_)] = 0;
  }
  ~WidePath() {
    if (text_ != local_) heap_free(text_);
  }
  WidePath(const WidePath&) = delete;
  WidePath& operator=(const WidePath&) = delete;

  // Null when memory for a long path could not be had.
  const wchar_t* get() const { return reinterpret_cast<const wchar_t*>(text_); }

 private:
  char16_t local_[512];
  char16_t* text_ = local_;
};

// The path of a member's file: the destination prefix, then the name.
WidePath member_path(const char* name) {
  const size_t length = length_of(name);
  return WidePath(name, length, member_name_start(reinterpret_cast<const uint8_t*>(name), length));
}

// The program's own path (GetModuleFileNameW) as host text, in a block of
// its own; null when it cannot be had.
uint8_t* own_path(size_t* length) {
  for (DWORD units = 512; units <= 32768; units *= 2) {
    char16_t* wide = static_cast<char16_t*>(heap_alloc(units * sizeof(char16_t)));
    if (wide == nullptr) return nullptr;
    const DWORD n = GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(wide), units);
    uint8_t* path = nullptr;
    if (n > 0 && n < units) {
      path = static_cast<uint8_t*>(heap_alloc(3 * static_cast<size_t>(n) + 1));
      if (path != nullptr) *length = utf16_to_wtf8(wide, n, path);
    }
    heap_free(wide);
    if (n < units) return path;  // else the path was cut short: try a larger buffer
  }
  return nullptr;
}

}  // namespace

uint16_t dos_error_from_win32(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND: return dos_error::file_not_found;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return dos_error::path_not_found;
    case ERROR_TOO_MANY_OPEN_FILES: return dos_error::too_many_open_files;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_CANT_ACCESS_FILE: return dos_error::access_denied;
    case ERROR_INVALID_HANDLE: return dos_error::invalid_handle;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return dos_error::insufficient_memory;
    case ERROR_INVALID_DRIVE: return dos_error::invalid_drive;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return dos_error::disk_full;
    default: return dos_error::general_failure;
  }
}

Win32Platform::Win32Platform(const wchar_t* command_line) {
  DWORD mode;
  stdout_ = GetStdHandle(STD_OUTPUT_HANDLE);
  stdin_ = GetStdHandle(STD_INPUT_HANDLE);
  out_console_ = GetConsoleMode(stdout_, &mode) != 0;
  in_console_ = GetConsoleMode(stdin_, &mode) != 0;

  // Command tail: the arguments joined by single blanks, as host text, then a CR.
  const char16_t* line =
      reinterpret_cast<const char16_t*>(command_line != nullptr ? command_line : GetCommandLineW());
  size_t units = 0;
  while (line[units] != 0) ++units;
  char16_t* joined = static_cast<char16_t*>(heap_alloc((units + 1) * sizeof(char16_t)));
  if (joined != nullptr) {
    const size_t n = join_arguments(line, joined);
    tail_ = static_cast<uint8_t*>(heap_alloc(3 * n + 1));
    if (tail_ != nullptr) tail_[utf16_to_wtf8(joined, n, tail_)] = 0x0D;
    heap_free(joined);
  }

  // Environment block: no strings (an empty one ends them), count word 1,
  // then the own path.
  size_t path_length = 0;
  uint8_t* path = own_path(&path_length);
  env_ = static_cast<uint8_t*>(heap_alloc(4 + path_length + 1));
  if (env_ != nullptr) {
    env_[2] = 1;
    for (size_t i = 0; i < path_length; ++i) env_[4 + i] = path[i];
  }
  heap_free(path);

  // Tests may nest instances: the handler serves the newest one.
  previous_ = g_control.active;
  g_control.active = this;
  if (g_control.main_thread == nullptr)
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(),
                    &g_control.main_thread, THREAD_SUSPEND_RESUME, FALSE, 0);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

Win32Platform::~Win32Platform() {
  write_out();
  SetConsoleCtrlHandler(on_console_event, FALSE);
  g_control.active = previous_;
  for (unsigned i = 0; i < max_files; ++i)
    if (files_[i] != nullptr) close(static_cast<Handle>(first_handle + i));
  while (blocks_ != nullptr) {
    void* next = *static_cast<void**>(blocks_);
    heap_free(blocks_);
    blocks_ = next;
  }
  heap_free(tail_);
  heap_free(env_);
}

void Win32Platform::write_out() {
  const uint8_t* p = out_;
  unsigned left = out_len_;
  out_len_ = 0;
  if (out_console_) {
    // Code page 437 to UTF-16 in pieces; bytes below 0x80 stay as they are,
    // so the console itself moves the cursor for BS, CR and LF.
    while (left > 0) {
      wchar_t wide[512];
      const unsigned n = left < 512 ? left : 512;
      for (unsigned i = 0; i < n; ++i) wide[i] = static_cast<wchar_t>(cp437_code_point(p[i]));
      DWORD written;
      if (!WriteConsoleW(stdout_, wide, n, &written, nullptr))
        return;  // console errors are ignored
      p += n;
      left -= n;
    }
    return;
  }
  while (left > 0) {
    DWORD written = 0;
    if (!WriteFile(stdout_, p, left, &written, nullptr) || written == 0) return;
    p += written;
    left -= written;
  }
}

void Win32Platform::flush_console() { write_out(); }

void Win32Platform::console_out(uint8_t byte) {
  if (out_len_ == out_capacity) write_out();
  out_[out_len_++] = byte;
}

int Win32Platform::key_in_echo() {
  write_out();
  int key = -1;
  if (in_console_) {
    // One key press without Enter: line input and echo off, Ctrl-C still a
    // control event. A character that code page 437 lacks is no key.
    DWORD mode = 0;
    if (GetConsoleMode(stdin_, &mode)) {
      g_control.input_mode = mode;
      g_control.input_mode_changed = 1;
      SetConsoleMode(stdin_,
                     (mode & ~(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) | ENABLE_PROCESSED_INPUT);
    }
    INPUT_RECORD event;
    DWORD got = 0;
    while (key < 0 && ReadConsoleInputW(stdin_, &event, 1, &got) && got == 1) {
      if (event.EventType != KEY_EVENT || !event.Event.KeyEvent.bKeyDown) continue;
      const char16_t c = static_cast<char16_t>(event.Event.KeyEvent.uChar.UnicodeChar);
      if (c != 0) key = cp437_byte(c);
    }
    if (g_control.input_mode_changed) {
      SetConsoleMode(stdin_, g_control.input_mode);
      g_control.input_mode_changed = 0;
    }
  } else {
    uint8_t byte;
    DWORD got = 0;
    if (ReadFile(stdin_, &byte, 1, &got, nullptr) && got == 1) key = byte;
  }
  if (key >= 0) console_out(static_cast<uint8_t>(key));
  return key;
}

uint8_t Win32Platform::major_version() { return 5; }

const uint8_t* Win32Platform::command_tail() {
  static const uint8_t empty_tail[1] = {0x0D};
  return tail_ != nullptr ? tail_ : empty_tail;
}

const uint8_t* Win32Platform::environment_block() {
  // Without memory for the block, an empty own path: the open then fails
  // with "Could not open".
  static const uint8_t empty_block[5] = {0, 0, 1, 0, 0};
  return env_ != nullptr ? env_ : empty_block;
}

uint16_t Win32Platform::largest_free_block() { return free_paragraphs_; }

uint8_t* Win32Platform::allocate(uint16_t paragraphs) {
  if (paragraphs > free_paragraphs_) return nullptr;
  // One paragraph in front of the block links it into the chain; the heap
  // hands out 16-byte aligned, zeroed memory.
  void* block = heap_alloc((static_cast<size_t>(paragraphs) + 1) * 16);
  if (block == nullptr) return nullptr;
  *static_cast<void**>(block) = blocks_;
  blocks_ = block;
  free_paragraphs_ = static_cast<uint16_t>(free_paragraphs_ - paragraphs);
  return static_cast<uint8_t*>(block) + 16;
}

void Win32Platform::resize_own_block(uint16_t) {}

void* Win32Platform::file(Handle handle) const {
  const unsigned slot = static_cast<unsigned>(handle) - first_handle;
  return handle >= first_handle && slot < max_files ? files_[slot] : nullptr;
}

int Win32Platform::free_slot() const {
  for (unsigned i = 0; i < max_files; ++i)
    if (files_[i] == nullptr) return static_cast<int>(i);
  return -1;
}

DosResult Win32Platform::add_file(int slot, void* handle) {
  files_[slot] = handle;
  return success(first_handle + static_cast<uint32_t>(slot));
}

DosResult Win32Platform::open_read(const char* name) {
  // The name is the program's own path: host text throughout.
  const size_t length = length_of(name);
  const WidePath path(name, length, length);
  if (path.get() == nullptr) return failure(dos_error::insufficient_memory);
  const int slot = free_slot();
  if (slot < 0) return failure(dos_error::too_many_open_files);
  HANDLE h = CreateFileW(path.get(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return from_last_error();
  return add_file(slot, h);
}

DosResult Win32Platform::create(const char* name) {
  const WidePath path = member_path(name);
  if (path.get() == nullptr) return failure(dos_error::insufficient_memory);
  const int slot = free_slot();
  if (slot < 0) return failure(dos_error::too_many_open_files);
  const DWORD attributes = GetFileAttributesW(path.get());
  if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // A read-only file is never written, even where the file system would
    // let this user write it (wine running as root).
    if (attributes & FILE_ATTRIBUTE_READONLY) return failure(dos_error::access_denied);
    // A symbolic link is removed, so its target is never opened.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && !DeleteFileW(path.get()))
      return from_last_error();
  }
  // A new file, or an existing one truncated: that keeps a hidden or system
  // file's attributes (creating over it would be refused). DELETE lets the
  // control handler remove the file through its handle.
  const DWORD access = GENERIC_WRITE | DELETE;
  HANDLE h = CreateFileW(path.get(), access, FILE_SHARE_READ, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS)
    h = CreateFileW(path.get(), access, FILE_SHARE_READ, nullptr, TRUNCATE_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return from_last_error();
  if (GetFileType(h) != FILE_TYPE_DISK) {  // a device is never written into
    CloseHandle(h);
    return failure(dos_error::access_denied);
  }
  g_control.partial = h;
  return add_file(slot, h);
}

DosResult Win32Platform::read(Handle handle, uint8_t* buffer, uint16_t count) {
  if (out_console_) write_out();  // lets the progress bar move
  HANDLE h = file(handle);
  if (h == nullptr) return failure(dos_error::invalid_handle);
  uint32_t got = 0;
  while (got < count) {
    DWORD n = 0;
    if (!ReadFile(h, buffer + got, count - got, &n, nullptr)) return from_last_error();
    if (n == 0) break;
    got += n;
  }
  return success(got);
}

DosResult Win32Platform::write(Handle handle, const uint8_t* buffer, uint16_t count) {
  HANDLE h = file(handle);
  if (h == nullptr) return failure(dos_error::invalid_handle);
  uint32_t put = 0;
  while (put < count) {
    DWORD n = 0;
    const BOOL ok = WriteFile(h, buffer + put, count - put, &n, nullptr);
    put += n;
    // A write that stored some bytes reports their count; the caller sees
    // the short count as a full disk.
    if (!ok) return put > 0 ? success(put) : from_last_error();
    if (n == 0) break;
  }
  return success(put);
}

DosResult Win32Platform::seek_set(Handle handle, uint32_t position) {
  HANDLE h = file(handle);
  if (h == nullptr) return failure(dos_error::invalid_handle);
  LARGE_INTEGER to, now;
  to.QuadPart = position;
  if (!SetFilePointerEx(h, to, &now, FILE_BEGIN)) return from_last_error();
  return success(saturate(now.QuadPart));
}

DosResult Win32Platform::seek_forward(Handle handle, uint32_t offset) {
  HANDLE h = file(handle);
  if (h == nullptr) return failure(dos_error::invalid_handle);
  LARGE_INTEGER zero, now;
  zero.QuadPart = 0;
  if (!SetFilePointerEx(h, zero, &now, FILE_CURRENT)) return from_last_error();
  if (offset == 0) return success(saturate(now.QuadPart));
  LARGE_INTEGER to;
  to.QuadPart = now.QuadPart + offset;
  if (to.QuadPart > 0xFFFFFFFFLL) to.QuadPart = 0xFFFFFFFFLL;
  if (to.QuadPart < now.QuadPart) to = now;  // already past the 32-bit range: stay
  if (!SetFilePointerEx(h, to, &now, FILE_BEGIN)) return from_last_error();
  return success(saturate(now.QuadPart));
}

void Win32Platform::close(Handle handle) {
  HANDLE h = file(handle);
  if (h == nullptr) return;
  if (g_control.partial == h) g_control.partial = nullptr;
  files_[handle - first_handle] = nullptr;
  CloseHandle(h);
}

void Win32Platform::remove(const char* name) {
  const WidePath path = member_path(name);
  if (path.get() != nullptr) DeleteFileW(path.get());
}

bool Win32Platform::file_exists(const char* name) {
  // Found as by a search with attribute mask 7: normal, read-only, hidden
  // and system files, not directories.
  const WidePath path = member_path(name);
  if (path.get() == nullptr) return false;
  const DWORD attributes = GetFileAttributesW(path.get());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool Win32Platform::same_file(const char* name, Handle handle) {
  HANDLE open = file(handle);
  const WidePath path = member_path(name);
  if (open == nullptr || path.get() == nullptr) return false;
  // The entry itself, a link not followed, opened without access rights.
  HANDLE h = CreateFileW(path.get(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION a, b;
  const bool same = GetFileInformationByHandle(h, &a) && GetFileInformationByHandle(open, &b) &&
                    a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                    a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  CloseHandle(h);
  return same;
}

void Win32Platform::set_file_time(Handle handle, uint16_t date, uint16_t time) {
  HANDLE h = file(handle);
  FILETIME local, utc;
  // DosDateTimeToFileTime refuses words that are no valid time: the file's
  // time then stays as it is.
  if (h == nullptr || !DosDateTimeToFileTime(date, time, &local) ||
      !LocalFileTimeToFileTime(&local, &utc))
    return;
  SetFileTime(h, nullptr, &utc, &utc);
}

bool Win32Platform::is_device_name(const uint8_t* name, size_t length) {
  return sfx::is_device_name(name, length);
}

}  // namespace sfx
