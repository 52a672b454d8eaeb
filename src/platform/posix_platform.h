// The POSIX host of sfxstub: files through open/read/write, outputs written
// under a temporary name and renamed into place, the console on standard
// output (code page 437 shown as UTF-8 on a UTF-8 terminal, archive text
// kept from driving the terminal), keys from a raw-mode terminal or from a
// pipe, and clean-up of a temporary file on SIGINT, SIGTERM, SIGHUP and
// SIGQUIT before the program dies of that signal.
#ifndef SFX_PLATFORM_POSIX_PLATFORM_H_
#define SFX_PLATFORM_POSIX_PLATFORM_H_

#include <signal.h>

#include <cstdint>

#include "platform/platform.h"

namespace sfx {

// How archive text reaches standard output: unchanged into a pipe or file,
// else made harmless for a terminal of either kind.
enum class TextView : uint8_t { raw, terminal_utf8, terminal_other };

// The view for text written to fd: raw unless fd is a terminal, then by
// whether the locale's character set is UTF-8.
TextView text_view_of(int fd);
// What one byte of archive text shows as in that view: writes 1 to 3 bytes
// to out and returns their number.
unsigned show_text_byte(uint8_t byte, TextView view, uint8_t out[3]);

class PosixPlatform : public Platform {
 public:
  // argv[1..] joined by single blanks form the command tail.
  PosixPlatform(int argc, char** argv);
  // For a tool that runs the stub on a file of its own: `own_path` is the
  // program file the stub opens (it must hold no backslash), and the words
  // form the command tail as argv[1..] do. A path of path_capacity bytes or
  // more is not taken: the stub's open of its program file then fails.
  PosixPlatform(const char* own_path, int word_count, const char* const* words);
  ~PosixPlatform() override;
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  static constexpr unsigned path_capacity = 4096;  // longest host path, NUL included

  // Writes out buffered console bytes.
  void flush_console();
  // From now on every key read answers `key` at once, echoed as a typed
  // one, and standard input is never read.
  void answer_keys(uint8_t key) { fixed_key_ = key; }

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

 private:
  static constexpr unsigned out_capacity = 4096;
  static constexpr int signal_count = 4;  // SIGINT, SIGTERM, SIGHUP, SIGQUIT

  void start(int word_count, const char* const* words, const char* own_path);
  void write_out();  // writes the console buffer to standard output
  // The host path of an output name (see Platform): false when it does not fit.
  bool output_path(const char* name, uint16_t name_at, char* out) const;

  uint8_t out_[out_capacity];
  unsigned out_len_ = 0;
  // Standard output: raw into a pipe or file; on a terminal in a UTF-8
  // locale, code page 437 is shown as UTF-8.
  TextView text_view_ = TextView::raw;
  bool names_utf8_ = false;  // the locale is UTF-8: member names become UTF-8
  bool in_tty_ = false;      // keys come from a terminal in raw mode
  int fixed_key_ = -1;       // >= 0: the answer of every key read (answer_keys)
  uint8_t* tail_ = nullptr;
  uint8_t env_[4 + path_capacity + 1];
  uint16_t free_paragraphs_ = 0x4000;
  void* blocks_ = nullptr;             // chain of allocated blocks, freed at destruction
  PosixPlatform* previous_ = nullptr;  // the instance the signal handler served before
  struct sigaction old_actions_[signal_count + 2];  // + SIGPIPE, SIGXFSZ
};

// Maps an errno value onto the DOS error code the frame understands.
uint16_t dos_error_from_errno(int err);
// The host path for a DOS-style name: backslashes become slashes.
// Returns false when the result would not fit out_size bytes.
bool host_path(const char* dos_name, char* out, unsigned out_size);
// The same for an output name: with utf8_names, the bytes from name_at on
// that are 0x80 or above become the UTF-8 of their code page 437 characters.
bool output_host_path(const char* dos_name, unsigned name_at, bool utf8_names, char* out,
                      unsigned out_size);

}  // namespace sfx

#endif  // SFX_PLATFORM_POSIX_PLATFORM_H_
