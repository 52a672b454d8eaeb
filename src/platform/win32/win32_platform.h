// The Win32 host of sfxstub: files through CreateFileW and its kin with
// Windows error codes mapped to DOS codes, outputs written to a temporary
// file in their directory and put in place by ReplaceFileW or MoveFileExW,
// the console through WriteConsoleW (code page 437 shown as its characters)
// or raw bytes when redirected, keys from the console without Enter or bytes
// from a redirected input, and a console control handler that removes the
// temporary files. kernel32 only; no exceptions and no C++ library
// containers.
#ifndef SFX_PLATFORM_WIN32_WIN32_PLATFORM_H_
#define SFX_PLATFORM_WIN32_WIN32_PLATFORM_H_

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace sfx {

class Win32Platform : public Platform {
 public:
  // The command tail comes from command_line, or from the process's own
  // command line when it is null.
  explicit Win32Platform(const wchar_t* command_line = nullptr);
  ~Win32Platform() override;
  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;

  // Writes out buffered console text.
  void flush_console();

  void console_out(uint8_t byte) override;
  void console_text(uint8_t byte) override;
  int key_in_echo() override;
  uint8_t major_version() override;
  const uint8_t* command_tail() override;
  const uint8_t* environment_block() override;
  uint16_t largest_free_block() override;
  uint8_t* allocate(uint16_t paragraphs) override;
  void resize_own_block(uint16_t paragraphs) override;
  uint8_t* working_memory(size_t bytes) override;
  DosResult open_read(const char* name) override;
  DosResult create(const char* name, uint16_t name_at) override;
  DosResult commit(Handle handle) override;
  void discard(Handle handle) override;
  DosResult read(Handle handle, uint8_t* buffer, uint16_t count) override;
  DosResult write(Handle handle, const uint8_t* buffer, uint16_t count) override;
  DosResult seek_set(Handle handle, uint32_t position) override;
  DosResult seek_forward(Handle handle, uint32_t offset) override;
  void close(Handle handle) override;
  bool file_exists(const char* name, uint16_t name_at) override;
  bool same_file(const char* name, uint16_t name_at, Handle handle) override;
  void set_file_time(Handle handle, uint16_t date, uint16_t time) override;
  bool is_device_name(const uint8_t* name, size_t length) override;
  bool alters_name(const uint8_t* name, size_t length) override;
  size_t existing_name(const char* name, uint16_t name_at, uint8_t* out, size_t capacity) override;
  bool destination_is_device(const char* prefix) override;

 private:
  static constexpr unsigned out_capacity = 4096;
  static constexpr unsigned max_files = 32;
  static constexpr Handle first_handle = 5;  // after the five DOS standard handles

  void write_out();  // writes the console buffer to standard output
  void put(wchar_t unit);
  void* file(Handle handle) const;  // the Windows handle, or null
  int free_slot() const;            // a free place in files_, or -1
  void* chain(size_t bytes);        // a zeroed block freed at destruction

  // Console text waiting to be written: UTF-16 units for a console, the
  // program's bytes (one per unit) for a redirected output.
  wchar_t out_[out_capacity];
  unsigned out_len_ = 0;
  volatile long writing_ = 0;  // write_out is running (the control handler skips it)
  void* stdout_ = nullptr;
  void* stdin_ = nullptr;
  bool out_console_ = false;  // standard output is a console: WriteConsoleW
  bool in_console_ = false;   // standard input is a console: ReadConsoleInputW
  uint8_t* tail_ = nullptr;
  uint8_t* env_ = nullptr;
  uint16_t free_paragraphs_ = 0x4000;
  void* blocks_ = nullptr;  // chain of allocated blocks, freed at destruction
  void* files_[max_files] = {};
  Win32Platform* previous_ = nullptr;  // the instance the control handler served before
};

// Maps a Windows error code (GetLastError) onto the DOS error code the frame
// understands.
uint16_t dos_error_from_win32(unsigned long code);

}  // namespace sfx

#endif  // SFX_PLATFORM_WIN32_WIN32_PLATFORM_H_
