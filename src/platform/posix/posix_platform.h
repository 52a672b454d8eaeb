// The POSIX host of sfxstub: files read through a window kept in memory,
// outputs written unnamed, large ones gathered into large writes, a new one
// named at its commit and a replaced one renamed in a batch once synced; the
// console on standard output (code page 437 shown as UTF-8 on a UTF-8
// terminal, archive text kept from driving the terminal), keys from a
// raw-mode terminal or from a pipe, and on SIGINT, SIGTERM, SIGHUP and
// SIGQUIT the member in progress discarded and the batch put in place
// before the program dies of that signal. One class, its services in files
// by concern beside this one: start-up and memory (posix_platform.cc),
// read_streams.cc, output_files.cc with commit_queue.h, gathered_writes.cc,
// console.cc, and below them dos_maps, terminal_text, temp_files and
// signals, which sfxbuild uses too.
#ifndef SFX_PLATFORM_POSIX_POSIX_PLATFORM_H_
#define SFX_PLATFORM_POSIX_POSIX_PLATFORM_H_

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>

#include "platform/platform.h"
#include "platform/posix/dos_maps.h"
#include "platform/posix/terminal_text.h"

namespace sfx {

class PosixPlatform : public Platform {
 public:
  // argv[1..] joined by single blanks form the command tail. Only /W, /w
  // and /? are switches: any other argument that begins with a slash is a
  // host path and goes into the tail with backslashes, which the stub reads
  // as a word ("/tmp/out", a missing "/Wdata").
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
  // Bytes a read handle keeps of its file; a read of half as many or more
  // goes straight into the caller's buffer.
  static constexpr size_t read_window = 64 * 1024;
  // An output's first gather_capacity bytes are written as they come, so
  // that a small file meets a full disk at the write that fills it. From
  // then on writes are gathered and stored gather_capacity bytes at a time
  // (and the rest in set_file_time or commit): a write(2) of 512 KiB costs
  // the page cache less per byte than the driver's 65024 (a 25 MB member
  // takes a seventh less time than with 65024-byte writes, and 7% less than
  // with 256 KiB), and the buffer keeps the peak RSS under 4 MiB.
  static constexpr size_t gather_capacity = 512 * 1024;

  // Writes out buffered console bytes.
  void flush_console();
  // From now on every key read answers `key` at once, echoed as a typed
  // one, and standard input is never read.
  void answer_keys(uint8_t key) { fixed_key_ = key; }
  // Full durability, as SFX_SYNC=1 asks: the host ends with a sync, so
  // that every output is on the disk when the program ends.
  void sync_at_end() { sync_ = true; }

  void console_out(uint8_t byte) override;
  void console_text(uint8_t byte) override;
  int key_in_echo() override;
  uint8_t major_version() override;
  const uint8_t* command_tail() override;
  const uint8_t* environment_block() override;
  bool tail_splits_an_argument() override { return split_argument_; }
  uint16_t largest_free_block() override;
  uint8_t* allocate(uint16_t paragraphs) override;
  void resize_own_block(uint16_t paragraphs) override;
  uint8_t* working_memory(size_t bytes) override;
  DosResult open_read(const char* name) override;
  DosResult create(const char* name, uint16_t name_at) override;
  DosResult commit(Handle handle) override;
  // The queued outputs keep their paths as given, relative to the working
  // directory: a host that changes it settles them first.
  DosResult settle(bool all, const char** name) override;
  void expect_size(Handle handle, uint32_t bytes) override;
  void discard(Handle handle) override;
  DosResult read(Handle handle, uint8_t* buffer, uint16_t count) override;
  DosResult write(Handle handle, const uint8_t* buffer, uint16_t count) override;
  DosResult seek_set(Handle handle, uint32_t position) override;
  DosResult seek_forward(Handle handle, uint32_t offset) override;
  uint32_t skip_held(Handle handle, uint8_t stop) override;
  void close(Handle handle) override;
  bool file_exists(const char* name, uint16_t name_at) override;
  bool same_file(const char* name, uint16_t name_at, Handle handle) override;
  void set_file_time(Handle handle, uint16_t date, uint16_t time) override;

 protected:
  // Reads up to count bytes at pos (pread(2)); every read of a file opened
  // with open_read goes through here, so a test can fail one at an offset.
  virtual ssize_t read_at(int fd, uint8_t* buffer, size_t count, off_t pos);

 private:
  static constexpr unsigned out_capacity = 4096;
  static constexpr int signal_count = 4;  // SIGINT, SIGTERM, SIGHUP, SIGQUIT
  static constexpr unsigned stream_capacity = 4;

  // A handle from open_read on a regular file. Its position is kept here and
  // the file is read with pread into a window of it, so that seeks cost no
  // system call and neither do reads that the window holds. Other handles
  // (a FIFO, a fifth open file) are read and positioned directly.
  struct ReadStream {
    int fd = -1;              // -1: a free slot
    uint8_t* data = nullptr;  // read_window bytes, allocated at the first fill
    off_t start = 0;          // file position of data[0]
    size_t length = 0;        // bytes of the file at data
    off_t position = 0;       // the handle's position
    dev_t dev = 0;            // the file, for same_file
    ino_t ino = 0;
  };

  void start(int word_count, const char* const* words, const char* own_path);
  void write_out();  // writes the console buffer to standard output
  // The host path of an output name (see Platform): false when it does not fit.
  bool output_path(const char* name, uint16_t name_at, char* out) const;
  ReadStream* find_stream(Handle handle) {
    const int fd = handle == invalid_handle ? -1 : handle;
    for (ReadStream& s : streams_)
      if (s.fd == fd) return &s;
    return nullptr;
  }
  DosResult read_stream(ReadStream& s, uint8_t* buffer, uint16_t count);
  DosResult read_direct(Handle handle, uint8_t* buffer, uint16_t count);  // read(2)
  // Reads count bytes at the stream's position into buffer, fewer only at
  // the end of the file; the position moves by the bytes read.
  DosResult read_exact(ReadStream& s, uint8_t* buffer, size_t count);
  // Writes the gathered bytes to their output; a failure stays with it:
  // every later write and its commit fail with it.
  void flush_gathered();
  // lstat of an output's host path. file_exists, same_file and create of one
  // member look at the same path in a row: the result is kept for the next
  // of them, and forgotten by create itself, by every open, commit, discard
  // and close, and by a key read, so that create never sees the path as it
  // was before the overwrite question.
  int probe(const char* path, struct stat* st);
  void forget_probe() { probe_valid_ = false; }
  // Puts every output left for later in place, then syncs where full
  // durability was asked for; when the host goes.
  void finish_outputs();

  ReadStream streams_[stream_capacity];
  uint8_t* gather_ = nullptr;  // gather_capacity bytes, allocated when first needed
  size_t gathered_ = 0;
  int gather_fd_ = -1;  // the output the gathered bytes belong to
  bool probe_valid_ = false;
  char probe_path_[path_capacity];
  int probe_errno_ = 0;  // 0: probe_stat_ holds the path's status
  struct stat probe_stat_ = {};

  uint8_t out_[out_capacity];
  unsigned out_len_ = 0;
  // Standard output: raw into a pipe or file; on a terminal in a UTF-8
  // locale, code page 437 is shown as UTF-8.
  TextView text_view_ = TextView::raw;
  bool names_utf8_ = false;  // the locale is UTF-8: member names become UTF-8
  bool in_tty_ = false;      // keys come from a terminal in raw mode
  int fixed_key_ = -1;       // >= 0: the answer of every key read (answer_keys)
  bool sync_ = false;        // full durability asked for by sync_at_end (else SFX_SYNC=1)
  uint8_t* tail_ = nullptr;
  bool split_argument_ = false;  // an argument holds a byte of 0x20 or below
  uint8_t env_[4 + path_capacity + 1];
  uint16_t free_paragraphs_ = 0x4000;
  void* blocks_ = nullptr;             // chain of allocated blocks, freed at destruction
  PosixPlatform* previous_ = nullptr;  // the instance the signal handler served before
  struct sigaction old_actions_[signal_count + 2];  // + SIGXFSZ, SIGPIPE
};

}  // namespace sfx

#endif  // SFX_PLATFORM_POSIX_POSIX_PLATFORM_H_
