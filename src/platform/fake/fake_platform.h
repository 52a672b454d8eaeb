// An in-memory host for tests: files in a map, scripted keys, captured
// console bytes, a chosen DOS version and free-memory figure, a log of the
// file services called, and faults on demand. Every error path of the frame
// can be reached through it. An output lives under a visible temporary name
// (see temporary_name) from create until commit moves it over its path or
// discard erases it.
#ifndef SFX_PLATFORM_FAKE_FAKE_PLATFORM_H_
#define SFX_PLATFORM_FAKE_FAKE_PLATFORM_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace sfx {

class FakePlatform : public Platform {
 public:
  struct File {
    std::vector<uint8_t> data;
    bool read_only = false;  // create fails with access denied
    bool hidden = false;     // still found by the existence test
    bool directory = false;  // not found by the existence test; create fails
    std::string kept_as;     // the name the host keeps it under, when not its key (existing_name)
    uint16_t date = 0;       // last set by set_file_time
    uint16_t time = 0;
    bool time_set = false;
  };

  // A fault that strikes once its trigger is met.
  struct Fault {
    std::string name;  // the file it applies to ("" = any file; an output by its path)
    uint16_t error = dos_error::general_failure;
    // For reads: the read whose range covers this file offset fails.
    // For writes: the write that would store this byte stores only up to it
    // (short write) or fails (when short is false).
    std::optional<uint32_t> at_offset;
    // Alternatively the n-th call of that kind (counted from 1, over all files).
    std::optional<uint32_t> at_call;
    bool short_write = false;  // writes only: store fewer bytes instead of failing
  };

  FakePlatform();
  ~FakePlatform() override;

  // --- Set-up ---
  std::map<std::string, File> files;     // keyed by the DOS name as the stub passes it
  std::string keys;                      // keys handed out in order; then input ends
  std::string tail;                      // command tail without the CR
  bool split_argument = false;           // what tail_splits_an_argument answers
  std::string program_path = "SFX.EXE";  // the own path placed in the environment block
  uint8_t version = 5;                   // major DOS version
  uint16_t free_paragraphs = 0xA000;     // largest free block before any allocation
  bool refuse_working_memory = false;    // working_memory returns nullptr
  std::string device_prefix;             // a destination prefix that names a device

  std::vector<Fault> read_faults;
  std::vector<Fault> write_faults;
  std::map<std::string, uint16_t> open_faults;    // name -> error code
  std::map<std::string, uint16_t> create_faults;  // name -> error code
  std::map<std::string, uint16_t> commit_faults;  // output path -> error code

  // --- Observations ---
  std::string console;  // every byte written to the console
  std::string text;     // the bytes of those that came through console_text
  // File services in order: "open_read NAME", "close NAME", "create NAME",
  // "commit NAME", "discard NAME", "file_exists NAME", "same_file NAME",
  // "set_file_time NAME"; an output by its path.
  std::vector<std::string> calls;
  uint32_t read_calls = 0;
  uint32_t write_calls = 0;
  std::vector<uint16_t> write_sizes;         // count asked of each write, in order
  std::vector<uint16_t> allocations;         // paragraphs asked for, in order (granted or not)
  std::vector<size_t> working_memory_asked;  // bytes asked of working_memory, in order
  std::optional<uint16_t> resized_to;        // resize_own_block argument
  size_t open_handles() const;               // handles not closed yet

  // Convenience: the file's bytes as a string, or nullopt when absent.
  std::optional<std::string> contents(const std::string& name) const;
  // The name an output for path lives under until commit: a dot before its
  // base name and ".~sfx" behind it.
  static std::string temporary_name(const std::string& path);
  // Names in files that are temporary names.
  std::vector<std::string> temporary_files() const;

  // --- Platform ---
  void console_out(uint8_t byte) override;
  void console_text(uint8_t byte) override;
  int key_in_echo() override;
  uint8_t major_version() override;
  const uint8_t* command_tail() override;
  const uint8_t* environment_block() override;
  bool tail_splits_an_argument() override { return split_argument; }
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
  size_t existing_name(const char* name, uint16_t name_at, uint8_t* out, size_t capacity) override;
  bool destination_is_device(const char* prefix) override;

 private:
  struct OpenFile {
    std::string name;  // the entry in files (an output's temporary name)
    uint64_t position = 0;
    bool writable = false;
    std::string output;  // an output's path; faults match it
    // The name faults match and the log shows.
    const std::string& path() const { return output.empty() ? name : output; }
  };
  // Ends an output: moves its file over the path, or erases it.
  void finish_output(Handle handle, bool keep);
  std::map<Handle, OpenFile> handles_;
  Handle next_handle_ = 5;
  std::vector<uint8_t> tail_bytes_;
  std::vector<uint8_t> env_bytes_;
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
  size_t key_pos_ = 0;
};

}  // namespace sfx

#endif  // SFX_PLATFORM_FAKE_FAKE_PLATFORM_H_
