// The Win32 host of sfxstub: DOS-style file services over CreateFileW,
// ReadFile and WriteFile with GetLastError mapped to DOS codes, outputs
// written to a temporary file in the output's directory and put in its
// place by ReplaceFileW (or MoveFileExW) when complete, a buffered console
// on standard output, keys from the console or a redirected input, and a
// console control handler that removes the temporary files before the
// process ends. Paths reach Windows as UTF-16: the destination prefix and
// the program's own path are host text (WTF-8), member names code page 437.
#include "platform/win32/win32_platform.h"

#include <windows.h>

#include "platform/win32/win32_text.h"
#include "util/cp437.h"

namespace sfx {
namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

// Longest output path in UTF-16 units, terminator included; the temporary
// name beside it is longer by the mark and the random letters.
constexpr size_t path_capacity = 1024;
constexpr wchar_t temp_mark[] = L".~sfx";
constexpr size_t temp_random = 6;
constexpr size_t temp_capacity =
    path_capacity + 1 + (sizeof temp_mark / sizeof(wchar_t) - 1) + temp_random;

// An output between create and commit or discard: its temporary file and
// the path it will take. The table is process-wide, so that the control
// handler finds every temporary file on disk.
struct Output {
  Handle handle = invalid_handle;  // invalid_handle: a free slot, no temporary file
  HANDLE file = nullptr;           // the temporary file, open for writing and deleting
  const Win32Platform* owner = nullptr;
  wchar_t temp[temp_capacity];
  wchar_t path[path_capacity];
};
constexpr unsigned output_capacity = 4;

// What the console control handler needs, reachable from its own thread:
// the outputs, the console input mode to restore and the instance whose
// console text is pending. The lock is held while a temporary file is made,
// put in place or removed, so the handler never sees a file without its
// table entry or the other way round.
struct ControlState {
  Output outputs[output_capacity];
  SRWLOCK lock = SRWLOCK_INIT;
  DWORD input_mode = 0;
  LONG volatile input_mode_changed = 0;
  Win32Platform* volatile active = nullptr;
};
ControlState g_control;

class OutputLock {
 public:
  OutputLock() { AcquireSRWLockExclusive(&g_control.lock); }
  ~OutputLock() { ReleaseSRWLockExclusive(&g_control.lock); }
  OutputLock(const OutputLock&) = delete;
  OutputLock& operator=(const OutputLock&) = delete;
};

// Ctrl-C, Ctrl-Break and closing the console end the program with
// STATUS_CONTROL_C_EXIT, as Windows ends a program that does not handle
// them. The handler runs on a thread of its own while the stub's thread
// goes on: it takes the output lock and keeps it, so no file is made or
// renamed after it; every temporary file is still open then, and is marked
// for deletion and closed, which removes it at once (a write of the stub's
// thread in flight keeps it until that write ends, and later writes fail).
// Then it restores the console, writes out the pending text and ends the
// process at once, without the library's exit code, which could wait for
// locks the stub's thread holds. Nothing here touches the heap.
BOOL WINAPI on_console_event(DWORD) {
  AcquireSRWLockExclusive(&g_control.lock);
  for (Output& o : g_control.outputs) {
    if (o.handle == invalid_handle) continue;
    FILE_DISPOSITION_INFO disposition = {TRUE};
    SetFileInformationByHandle(o.file, FileDispositionInfo, &disposition, sizeof disposition);
    CloseHandle(o.file);
  }
  if (g_control.input_mode_changed)
    SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), g_control.input_mode);
  if (Win32Platform* active = g_control.active) active->flush_console();
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

Output* find_output(Handle handle) {
  if (handle == invalid_handle) return nullptr;
  for (Output& o : g_control.outputs)
    if (o.handle == handle) return &o;
  return nullptr;
}

DosResult failure(uint16_t code) {
  DosResult r;
  r.error = code;
  return r;
}

DosResult from_win32(DWORD code) { return failure(dos_error_from_win32(code)); }
DosResult from_last_error() { return from_win32(GetLastError()); }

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

// The UTF-16 form of a stub path into out (capacity units, terminated): the
// bytes before name_at are host text, the rest a member's name. Returns the
// number of units, or 0 when the path does not fit; *prefix_units gets the
// units that the bytes before name_at became.
size_t wide_path(const char* name, size_t name_at, wchar_t* out, size_t capacity,
                 size_t* prefix_units) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(name);
  const size_t length = length_of(name);
  if (name_at > length) name_at = length;
  // A byte never takes more than one unit.
  if (length == 0 || length >= capacity) return 0;
  char16_t* wide = reinterpret_cast<char16_t*>(out);
  const size_t prefix = path_to_utf16(bytes, name_at, name_at, wide);
  const size_t units = prefix + path_to_utf16(bytes + name_at, length - name_at, 0, wide + prefix);
  out[units] = 0;
  if (prefix_units != nullptr) *prefix_units = prefix;
  return units;
}

// A path for the file functions, on the heap when it is long.
class WidePath {
 public:
  WidePath(const char* name, size_t name_at) {
    const size_t length = length_of(name);
    size_t capacity = sizeof local_ / sizeof local_[0];
    if (length >= capacity) {
      capacity = length + 1;
      text_ = static_cast<wchar_t*>(heap_alloc(capacity * sizeof(wchar_t)));
    }
    if (text_ != nullptr && wide_path(name, name_at, text_, capacity, nullptr) == 0) text_[0] = 0;
  }
  ~WidePath() {
    if (text_ != local_) heap_free(text_);
  }
  WidePath(const WidePath&) = delete;
  WidePath& operator=(const WidePath&) = delete;

  // Null when memory for a long path could not be had.
  const wchar_t* get() const { return text_; }

 private:
  wchar_t local_[512];
  wchar_t* text_ = local_;
};

// Six letters or digits that differ from try to try and from process to
// process. kernel32 has no random source; the counter, the clocks, the
// process and thread ids and a stack address mixed by splitmix64 serve, as
// CREATE_NEW, not the name, makes the file exclusively ours.
void random_letters(wchar_t* out) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static uint64_t counter = 0;
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  uint64_t x = static_cast<uint64_t>(now.QuadPart) ^ (GetTickCount64() << 32) ^
               (static_cast<uint64_t>(GetCurrentProcessId()) << 40) ^
               (static_cast<uint64_t>(GetCurrentThreadId()) << 20) ^
               reinterpret_cast<uintptr_t>(&now) ^ (++counter * 0x9E3779B97F4A7C15u);
  for (size_t i = 0; i < temp_random; ++i) {
    x += 0x9E3779B97F4A7C15u;
    uint64_t z = x;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    z ^= z >> 31;
    out[i] = static_cast<wchar_t>(letters[z % (sizeof letters - 1)]);
  }
}

// Refuses, before anything is written, an existing output that must not be
// replaced: a read-only file (even where this user could write it, as wine
// run by root could), a directory, a device, and a file this user may not
// write or that another program holds open against writers. A symbolic link
// passes, never opened: the commit replaces the link itself. Returns the
// Windows error code, 0 when the output may go ahead.
DWORD check_replaceable(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD err = GetLastError();
    return err == ERROR_FILE_NOT_FOUND ? 0 : err;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ERROR_ACCESS_DENIED;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return 0;
  if (attributes & FILE_ATTRIBUTE_READONLY) return ERROR_ACCESS_DENIED;
  // Opened for writing its data, never written: whether this user may, and
  // whether it is a file at all.
  HANDLE h =
      CreateFileW(path, FILE_WRITE_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  const bool disk_file = GetFileType(h) == FILE_TYPE_DISK;
  CloseHandle(h);
  return disk_file ? 0 : ERROR_ACCESS_DENIED;
}

// The hidden, system and archive attributes of the file being replaced go
// onto its successor before the replace (ReplaceFileW keeps them on Windows,
// MoveFileExW and wine's replace do not).
void keep_attributes(HANDLE temp, DWORD old) {
  FILE_BASIC_INFO info = {};  // times 0: unchanged
  info.FileAttributes = old & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                               FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  if (info.FileAttributes != 0) SetFileInformationByHandle(temp, FileBasicInfo, &info, sizeof info);
}

// ReplaceFileW failures after which MoveFileExW may still put the file in
// place: the old file went away meanwhile (without a backup name, "unable
// to move the replacement" means it is gone too), or the file system has
// no replace operation.
bool move_may_follow(DWORD err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
    case ERROR_CALL_NOT_IMPLEMENTED:
    case ERROR_INVALID_PARAMETER: return true;
    default: return false;
  }
}

// True when the path begins with two backslashes, the mark and one more:
// \\.\ is the device space, \\?\ a path Windows takes as it is.
bool begins_with_root(const wchar_t* path, wchar_t mark) {
  return path[0] == L'\\' && path[1] == L'\\' && path[2] == mark && path[3] == L'\\';
}

// The full path of a file on the heap, or null.
wchar_t* full_path(const wchar_t* path) {
  const DWORD units = GetFullPathNameW(path, 0, nullptr, nullptr);
  if (units == 0) return nullptr;
  wchar_t* full = static_cast<wchar_t*>(heap_alloc(units * sizeof(wchar_t)));
  if (full != nullptr && GetFullPathNameW(path, units, full, nullptr) >= units) {
    heap_free(full);
    return nullptr;
  }
  return full;
}

// ReplaceFileW over an existing file, with full paths: wine's refuses a
// name without a directory (ERROR_DIRECTORY). Returns the Windows error
// code, 0 on success.
DWORD replace_file(const wchar_t* temp, const wchar_t* path) {
  wchar_t* full_temp = full_path(temp);
  wchar_t* full_target = full_path(path);
  const BOOL ok = ReplaceFileW(
      full_target != nullptr ? full_target : path, full_temp != nullptr ? full_temp : temp, nullptr,
      REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr);
  const DWORD err = ok ? 0 : GetLastError();
  heap_free(full_temp);
  heap_free(full_target);
  return err;
}

// wine shows a symbolic link of the Unix file system as the file it points
// to, and its ReplaceFileW removes that file: under wine every commit is a
// rename, which replaces the link itself.
bool links_look_like_files() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// wine hides a Unix symbolic link whose target is missing from every query
// (Windows shows the link itself), yet refuses to make a file exclusively
// at its name. So under wine a name at which nothing was found is tried
// that way: refused, a link is there; made, the name was free, and the
// empty file goes again at once (delete on close, also if the process ends).
bool hidden_link_at(const wchar_t* path) {
  if (!links_look_like_files()) return false;
  HANDLE h =
      CreateFileW(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE | FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return false;
  }
  const DWORD err = GetLastError();
  return err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS;
}

// Puts the temporary file in the output's place in one step: over a file
// with ReplaceFileW, which keeps the old file's identity (creation time,
// access rights, short name); over nothing or a symbolic link with
// MoveFileExW, which replaces the link itself. Returns the Windows error
// code, 0 on success.
DWORD put_in_place(const wchar_t* temp, const wchar_t* path, bool over_file) {
  if (over_file && !links_look_like_files()) {
    const DWORD err = replace_file(temp, path);
    if (err == 0 || !move_may_follow(err)) return err;
  }
  if (MoveFileExW(temp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  return GetLastError();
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
    case ERROR_REM_NOT_LIST:
    case ERROR_BAD_DEV_TYPE:
    case ERROR_BAD_NET_NAME:
    case ERROR_NO_NET_OR_BAD_PATH: return dos_error::path_not_found;
    case ERROR_TOO_MANY_OPEN_FILES: return dos_error::too_many_open_files;
    case ERROR_ACCESS_DENIED:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_DELETE_PENDING:
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT: return dos_error::access_denied;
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
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

Win32Platform::~Win32Platform() {
  write_out();
  SetConsoleCtrlHandler(on_console_event, FALSE);
  g_control.active = previous_;
  for (Output& o : g_control.outputs)
    if (o.handle != invalid_handle && o.owner == this) discard(o.handle);
  for (unsigned i = 0; i < max_files; ++i)
    if (files_[i] != nullptr) CloseHandle(files_[i]);
  while (blocks_ != nullptr) {
    void* next = *static_cast<void**>(blocks_);
    heap_free(blocks_);
    blocks_ = next;
  }
  heap_free(tail_);
  heap_free(env_);
}

void Win32Platform::write_out() {
  // The control handler may call this while the stub's thread is inside it:
  // then the text is being written already and the handler leaves it.
  if (InterlockedExchange(&writing_, 1) != 0) return;
  const wchar_t* p = out_;
  unsigned left = out_len_;
  out_len_ = 0;
  while (left > 0) {
    DWORD written = 0;
    BOOL ok;
    if (out_console_) {
      ok = WriteConsoleW(stdout_, p, left, &written, nullptr);
    } else {
      uint8_t bytes[512];
      const unsigned n = left < sizeof bytes ? left : static_cast<unsigned>(sizeof bytes);
      for (unsigned i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(p[i]);
      ok = WriteFile(stdout_, bytes, n, &written, nullptr);
    }
    if (!ok || written == 0) break;  // console errors are ignored
    p += written;
    left -= written;
  }
  InterlockedExchange(&writing_, 0);
}

void Win32Platform::flush_console() { write_out(); }

void Win32Platform::put(wchar_t unit) {
  if (out_len_ == out_capacity) write_out();
  out_[out_len_++] = unit;
}

// On a console the program's bytes from 0x80 up show as their code page 437
// characters; below 0x80 they stay, so BS, CR and LF move the cursor.
void Win32Platform::console_out(uint8_t byte) {
  put(static_cast<wchar_t>(out_console_ ? cp437_to_unicode(byte) : byte));
}

// Archive text on a console: every byte as its code page 437 character,
// the control bytes (CR, LF and TAB excepted) and 0x7F as their glyphs, so
// that none can drive the console.
void Win32Platform::console_text(uint8_t byte) {
  if (!out_console_) return put(byte);
  const bool control = (byte < 0x20 && byte != '\r' && byte != '\n' && byte != '\t');
  if (control) return put(static_cast<wchar_t>(cp437_low[byte]));
  if (byte == 0x7F) return put(static_cast<wchar_t>(cp437_7f));
  put(static_cast<wchar_t>(cp437_to_unicode(byte)));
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
      if (c != 0) key = unicode_to_cp437(c);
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

void* Win32Platform::chain(size_t bytes) {
  // 16 bytes in front of the block link it into the chain; the heap hands
  // out 16-byte aligned, zeroed memory.
  if (bytes > static_cast<size_t>(-1) - 16) return nullptr;
  void* block = heap_alloc(bytes + 16);
  if (block == nullptr) return nullptr;
  *static_cast<void**>(block) = blocks_;
  blocks_ = block;
  return static_cast<uint8_t*>(block) + 16;
}

uint8_t* Win32Platform::allocate(uint16_t paragraphs) {
  if (paragraphs > free_paragraphs_) return nullptr;
  uint8_t* block = static_cast<uint8_t*>(chain(static_cast<size_t>(paragraphs) * 16));
  if (block == nullptr) return nullptr;
  free_paragraphs_ = static_cast<uint16_t>(free_paragraphs_ - paragraphs);
  return block;
}

void Win32Platform::resize_own_block(uint16_t) {}

uint8_t* Win32Platform::working_memory(size_t bytes) {
  if (bytes > static_cast<size_t>(-1) - 64) return nullptr;
  void* block = chain(bytes + 48);  // room to move up to the next 64-byte boundary
  if (block == nullptr) return nullptr;
  const uintptr_t at = (reinterpret_cast<uintptr_t>(block) + 63) & ~static_cast<uintptr_t>(63);
  return reinterpret_cast<uint8_t*>(at);
}

void* Win32Platform::file(Handle handle) const {
  const unsigned slot = static_cast<unsigned>(handle) - first_handle;
  return handle >= first_handle && slot < max_files ? files_[slot] : nullptr;
}

int Win32Platform::free_slot() const {
  for (unsigned i = 0; i < max_files; ++i)
    if (files_[i] == nullptr) return static_cast<int>(i);
  return -1;
}

DosResult Win32Platform::open_read(const char* name) {
  // The name is the program's own path: host text throughout.
  const WidePath path(name, length_of(name));
  if (path.get() == nullptr) return failure(dos_error::insufficient_memory);
  const int slot = free_slot();
  if (slot < 0) return failure(dos_error::too_many_open_files);
  HANDLE h = CreateFileW(path.get(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return from_last_error();
  files_[slot] = h;
  return success(first_handle + static_cast<uint32_t>(slot));
}

DosResult Win32Platform::create(const char* name, uint16_t name_at) {
  const int slot = free_slot();
  Output* o = nullptr;
  for (Output& free : g_control.outputs)
    if (o == nullptr && free.handle == invalid_handle) o = &free;
  if (slot < 0 || o == nullptr) return failure(dos_error::too_many_open_files);

  // The temporary name: the output's directory, a dot, its name, the mark
  // and six random letters. A member name has at most 12 bytes, so no
  // member name is as long as its own temporary name.
  size_t prefix = 0;
  const size_t units = wide_path(name, name_at, o->path, path_capacity, &prefix);
  if (units == 0) return failure(dos_error::path_not_found);
  if (const DWORD err = check_replaceable(o->path)) return from_win32(err);
  wchar_t* t = o->temp;
  for (size_t i = 0; i < prefix; ++i) *t++ = o->path[i];
  *t++ = L'.';
  for (size_t i = prefix; i < units; ++i) *t++ = o->path[i];
  for (const wchar_t* m = temp_mark; *m != 0; ++m) *t++ = *m;
  wchar_t* random = t;
  t[temp_random] = 0;

  OutputLock lock;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; h == INVALID_HANDLE_VALUE && attempt < 100; ++attempt) {
    random_letters(random);
    // Others may read it; DELETE lets the control handler remove it.
    h = CreateFileW(o->temp, GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
        GetLastError() != ERROR_ALREADY_EXISTS)
      return from_last_error();
  }
  if (h == INVALID_HANDLE_VALUE) return failure(dos_error::general_failure);
  files_[slot] = h;
  o->file = h;
  o->owner = this;
  o->handle = static_cast<Handle>(first_handle + slot);
  return success(o->handle);
}

DosResult Win32Platform::commit(Handle handle) {
  Output* o = find_output(handle);
  HANDLE h = file(handle);
  if (o == nullptr || h == nullptr) return failure(dos_error::invalid_handle);
  DWORD err = FlushFileBuffers(h) ? 0 : GetLastError();
  OutputLock lock;
  const DWORD old = GetFileAttributesW(o->path);
  const bool over_file = old != INVALID_FILE_ATTRIBUTES &&
                         (old & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
  // A file made read-only since create is not replaced either (wine's
  // rename would replace it).
  if (err == 0 && over_file && (old & FILE_ATTRIBUTE_READONLY)) err = ERROR_ACCESS_DENIED;
  if (err == 0 && over_file) keep_attributes(h, old);
  files_[handle - first_handle] = nullptr;
  CloseHandle(h);
  if (err == 0) err = put_in_place(o->temp, o->path, over_file);
  if (err != 0) DeleteFileW(o->temp);
  o->handle = invalid_handle;
  return err == 0 ? success(0) : from_win32(err);
}

void Win32Platform::discard(Handle handle) {
  Output* o = find_output(handle);
  HANDLE h = file(handle);
  if (o == nullptr || h == nullptr) return;
  OutputLock lock;
  files_[handle - first_handle] = nullptr;
  CloseHandle(h);
  DeleteFileW(o->temp);
  o->handle = invalid_handle;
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
  // An output closed without commit is discarded, never left half written.
  if (find_output(handle) != nullptr) return discard(handle);
  HANDLE h = file(handle);
  if (h == nullptr) return;
  files_[handle - first_handle] = nullptr;
  CloseHandle(h);
}

bool Win32Platform::file_exists(const char* name, uint16_t name_at) {
  // Found as by a search with attribute mask 7: normal, read-only, hidden
  // and system files and symbolic links, not directories.
  const WidePath path(name, name_at);
  if (path.get() == nullptr) return false;
  const DWORD attributes = GetFileAttributesW(path.get());
  if (attributes != INVALID_FILE_ATTRIBUTES) return !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  return GetLastError() == ERROR_FILE_NOT_FOUND && hidden_link_at(path.get());
}

size_t Win32Platform::existing_name(const char* name, uint16_t name_at, uint8_t* out,
                                    size_t capacity) {
  wchar_t path[path_capacity];
  size_t prefix = 0;
  const size_t units = wide_path(name, name_at, path, path_capacity, &prefix);
  if (units == 0) return 0;
  // FindFirstFileW reads these as wildcards; no file has them in its name.
  for (size_t i = prefix; i < units; ++i)
    if (path[i] == L'*' || path[i] == L'?' || path[i] == L'<' || path[i] == L'>' || path[i] == L'"')
      return 0;
  // The entry that the name finds, by its long name, its short name or in
  // another case, under the name it is kept by.
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(path, &found);
  if (h == INVALID_HANDLE_VALUE) return 0;
  FindClose(h);
  size_t n = 0;
  while (n < MAX_PATH && found.cFileName[n] != 0) ++n;
  bool same = n == units - prefix;
  for (size_t i = 0; same && i < n; ++i) same = found.cFileName[i] == path[prefix + i];
  if (same) return 0;
  return name_to_cp437(reinterpret_cast<const char16_t*>(found.cFileName), n, out, capacity);
}

bool Win32Platform::destination_is_device(const char* prefix) {
  // Windows looks at a path's last part: a name behind this prefix stands
  // for a device when the full path of one is in the device space (\\.\NUL).
  // A prefix already in that space (\\.\ or \\?\) is the user's own.
  wchar_t probe[path_capacity];
  const size_t length = length_of(prefix);
  const size_t units = wide_path(prefix, length, probe, path_capacity - 1, nullptr);
  if (units == 0 || begins_with_root(probe, L'.') || begins_with_root(probe, L'?')) return false;
  probe[units] = L'A';
  probe[units + 1] = 0;
  wchar_t* full = full_path(probe);
  const bool device = full != nullptr && begins_with_root(full, L'.');
  heap_free(full);
  return device;
}

bool Win32Platform::same_file(const char* name, uint16_t name_at, Handle handle) {
  HANDLE open = file(handle);
  const WidePath path(name, name_at);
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

bool Win32Platform::alters_name(const uint8_t* name, size_t length) {
  return name_is_trimmed(name, length);
}

}  // namespace sfx
