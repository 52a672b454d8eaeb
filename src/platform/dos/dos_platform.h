// The DOS host of sfxstub: every platform operation by the DOS service made
// for it (INT 21h through DosServices), in a program whose data segment
// holds everything but the code: constants, data, the stack and a heap from
// which the memory plan takes the work area and both buffers. Outputs are written
// under a temporary name in their directory and put in place when complete;
// Ctrl-C removes an unfinished one.
#ifndef SFX_PLATFORM_DOS_DOS_PLATFORM_H_
#define SFX_PLATFORM_DOS_DOS_PLATFORM_H_

#include <cstddef>
#include <cstdint>

#include "platform/dos/dos_services.h"
#include "platform/platform.h"

namespace sfx {

// What the start-up hands over, laid out as start.S pushes it.
struct DosStart {
  uint16_t psp;           // the program segment prefix
  uint16_t code_segment;  // CS
  uint16_t data_segment;  // DS = ES = SS
  uint16_t heap_begin;    // offset in the data segment behind the stack, paragraph-aligned
  uint16_t code_paragraphs;
};

class DosPlatform final : public Platform {
 public:
  DosPlatform(DosServices& dos, const DosStart& start);
  DosPlatform(const DosPlatform&) = delete;
  DosPlatform& operator=(const DosPlatform&) = delete;

  // Ends the program with the status (4Ch).
  void exit_program(uint8_t status);
  // Ctrl-C or Ctrl-Break: closes and removes the temporary file of an
  // output still being written. One that is complete stays: it may be the
  // only copy once the old file is gone.
  void on_break();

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

 private:
  static constexpr uint16_t name_size = 128;  // a full path as DOS gives one

  enum class Output : uint8_t { none, writing, complete };

  DosRegs call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0);
  DosRegs call_name(uint16_t ax, const char* name, uint16_t cx = 0);
  DosResult result(const DosRegs& r, uint32_t value) const;
  DosResult create_new(const char* name);
  void remove_temp();
  void true_name(const char* name, char* out);

  DosServices& dos_;
  uint16_t psp_;
  uint16_t data_segment_;
  uint8_t major_ = 0;
  bool stdout_console_ = false;  // standard output is the console device
  bool stdin_device_ = false;    // standard input is a device, not a file
  uint32_t heap_next_;           // offsets in the data segment
  uint32_t heap_end_;
  uint16_t own_paragraphs_ = 0;  // the program's block in use: code and data segment

  uint8_t tail_[128];
  // The environment block's end: the NUL that closes its strings, a second
  // NUL, the count word and the own path.
  uint8_t env_[4 + name_size];
  char read_name_[name_size] = {};  // the true name of the file open_read opened

  Output output_ = Output::none;
  Handle out_handle_ = invalid_handle;
  char out_path_[name_size] = {};
  char temp_path_[name_size] = {};
};

}  // namespace sfx

#endif  // SFX_PLATFORM_DOS_DOS_PLATFORM_H_
