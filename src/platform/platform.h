// The host services the stub runs on, in place of the DOS services it was
// designed for. Every operation the frame needs goes through this interface,
// so a test can run a whole stub on FakePlatform and inject any failure.
// File-service failures carry DOS error codes (2 file not found, 3 path not
// found, 4 too many open files, 5 access denied, 101 disk full, ...).
#ifndef SFX_PLATFORM_PLATFORM_H_
#define SFX_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>

namespace sfx {

using Handle = uint16_t;
inline constexpr Handle invalid_handle = 0xFFFF;

// DOS error codes the hosts produce and the frame interprets.
namespace dos_error {
inline constexpr uint16_t invalid_function = 1;
inline constexpr uint16_t file_not_found = 2;
inline constexpr uint16_t path_not_found = 3;
inline constexpr uint16_t too_many_open_files = 4;
inline constexpr uint16_t access_denied = 5;
inline constexpr uint16_t invalid_handle = 6;
inline constexpr uint16_t insufficient_memory = 8;
inline constexpr uint16_t invalid_drive = 15;
inline constexpr uint16_t general_failure = 31;
inline constexpr uint16_t disk_full = 101;  // the program's own code for a short write
}  // namespace dos_error

// Outcome of a file service: error 0 means success and value carries the
// result (a handle, a byte count or a file position).
struct DosResult {
  uint32_t value = 0;
  uint16_t error = 0;
  bool ok() const { return error == 0; }
};

class Platform {
 public:
  virtual ~Platform() = default;

  // --- Console (DOS 02h, 01h) ---
  // One byte to standard output. Bytes are exactly the program's; a host may
  // render bytes from 0x80 up as their code page 437 characters on a terminal.
  virtual void console_out(uint8_t byte) = 0;
  // Waits for one key, echoes it and returns it (0..255); returns -1 when the
  // input has ended and no key will come.
  virtual int key_in_echo() = 0;

  // --- Process (DOS 30h, program segment prefix) ---
  virtual uint8_t major_version() = 0;
  // The command tail: the text after the program name, ended by a CR (0x0D).
  // It may be longer than the 126 characters DOS allows.
  virtual const uint8_t* command_tail() = 0;
  // The environment block: NUL-terminated strings, an empty string, a 16-bit
  // count and then the program's own full path, NUL-terminated.
  virtual const uint8_t* environment_block() = 0;

  // --- Memory, in paragraphs of 16 bytes (DOS 48h, 4Ah) ---
  virtual uint16_t largest_free_block() = 0;
  // A block of that many paragraphs, 16-byte aligned, or nullptr if refused.
  virtual uint8_t* allocate(uint16_t paragraphs) = 0;
  virtual void resize_own_block(uint16_t paragraphs) = 0;

  // --- Files (DOS 3Dh, 3Ch, 3Fh, 40h, 42h, 3Eh, 41h, 4Eh, 5701h) ---
  // Names are DOS-style: a backslash separates directories.
  virtual DosResult open_read(const char* name) = 0;
  // Creates the file, or truncates an existing one to length 0. A symbolic
  // link at the name is replaced by a regular file, never followed.
  virtual DosResult create(const char* name) = 0;
  // Reads up to count bytes; fewer only at the end of the file.
  virtual DosResult read(Handle handle, uint8_t* buffer, uint16_t count) = 0;
  // Writes count bytes; value is the number stored (fewer when the disk is full).
  virtual DosResult write(Handle handle, const uint8_t* buffer, uint16_t count) = 0;
  // Absolute positioning; value is the new position.
  virtual DosResult seek_set(Handle handle, uint32_t position) = 0;
  // Moves forward by offset bytes (unsigned; the position saturates at
  // 0xFFFFFFFF instead of wrapping); offset 0 reads the position.
  virtual DosResult seek_forward(Handle handle, uint32_t offset) = 0;
  virtual void close(Handle handle) = 0;
  virtual void remove(const char* name) = 0;
  // What a search with attribute mask 7 finds: any existing entry that is not
  // a directory (read-only, hidden and system files included).
  virtual bool file_exists(const char* name) = 0;
  // True when the name refers to the same file as the open handle.
  virtual bool same_file(const char* name, Handle handle) = 0;
  // Sets the last-write date and time (DOS words) of an open file.
  virtual void set_file_time(Handle handle, uint16_t date, uint16_t time) = 0;
  // True when the host would open a device, not a file, under this member
  // name (length bytes): the stub then refuses the member as unsafe. Hosts
  // without device names in their file name space keep the default.
  virtual bool is_device_name(const uint8_t* /*name*/, size_t /*length*/) { return false; }
};

}  // namespace sfx

#endif  // SFX_PLATFORM_PLATFORM_H_
