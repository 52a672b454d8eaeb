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
inline constexpr uint16_t disk_read_error = 100;  // the program's own code for a failed read
inline constexpr uint16_t disk_full = 101;        // the program's own code for a short write
}  // namespace dos_error

// Outcome of a file service: error 0 means success and value carries the
// result (a handle, a byte count or a file position).
struct DosResult {
  uint32_t value = 0;
  uint16_t error = 0;
  bool ok() const { return error == 0; }
};

// Reading open files (DOS 3Fh, 42h): all that the archive readers need of a
// host, so that a tool can run them over a file of its own.
class FileSource {
 public:
  // Reads up to count bytes; fewer only at the end of the file. A host may
  // read ahead of them; an error met only beyond the bytes asked for is not
  // reported (they are then read alone).
  virtual DosResult read(Handle handle, uint8_t* buffer, uint16_t count) = 0;
  // Absolute positioning; value is the new position.
  virtual DosResult seek_set(Handle handle, uint32_t position) = 0;
  // Moves forward by offset bytes (unsigned; the position saturates at
  // 0xFFFFFFFF instead of wrapping); offset 0 reads the position.
  virtual DosResult seek_forward(Handle handle, uint32_t offset) = 0;
  // Moves the position past the bytes other than `stop` that the host
  // already holds in memory from the position on, and returns their number.
  // It reads nothing, so it meets no error and no end of file: a scan that
  // reads byte by byte until `stop` may call it before each read and pass
  // the same bytes for the price of one call. A host that holds nothing
  // returns 0, and the scan's reads stay as they are.
  virtual uint32_t skip_held(Handle /*handle*/, uint8_t /*stop*/) { return 0; }

 protected:
  ~FileSource() = default;
};

class Platform : public FileSource {
 public:
  virtual ~Platform() = default;

  // --- Console (DOS 02h, 01h) ---
  // One byte of the program's own text to standard output (messages, CR LF,
  // backspaces, the bar's 0xB0 and 0xDB). Bytes are exactly the program's; a
  // host may render bytes from 0x80 up as their code page 437 characters on a
  // terminal.
  virtual void console_out(uint8_t byte) = 0;
  // One byte of archive text (a comment's or a member name's byte), which
  // must not be able to drive a terminal. Into a pipe or file it passes
  // unchanged. On a terminal whose character set is UTF-8 every byte other
  // than CR, LF and TAB below 0x20, 0x7F, and every byte from 0x80 up is
  // shown as its code page 437 character; on any other terminal those below
  // 0x20 (CR, LF and TAB excepted), 0x7F and 0x80 to 0x9F (the C1 controls)
  // are shown as '?' and the others pass unchanged.
  virtual void console_text(uint8_t byte) = 0;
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
  // True when the host built the tail from arguments one of which holds a
  // blank or a control character, which the tail's words would split: the
  // stub then refuses the command line. Hosts whose tail is the user's own
  // text keep the default.
  virtual bool tail_splits_an_argument() { return false; }

  // --- Memory, in paragraphs of 16 bytes (DOS 48h, 4Ah) ---
  virtual uint16_t largest_free_block() = 0;
  // A block of that many paragraphs, 16-byte aligned, or nullptr if refused.
  virtual uint8_t* allocate(uint16_t paragraphs) = 0;
  virtual void resize_own_block(uint16_t paragraphs) = 0;
  // Working memory for the decoders' fast paths, outside the memory plan
  // above: neither largest_free_block nor allocate sees it. A zeroed block of
  // that many bytes, 64-byte aligned, that lives as long as the host; nullptr
  // if the host cannot give it.
  virtual uint8_t* working_memory(size_t bytes) = 0;

  // --- Files (DOS 3Dh, 3Ch, 40h, 3Eh, 41h, 4Eh, 5701h; reads and seeks above) ---
  // Names are DOS-style: a backslash separates directories.
  //
  // Output names: create, file_exists and same_file take the output path and
  // name_at, the offset in it where the member's own name begins. The bytes
  // before it are the user's own, already in the host's encoding; the bytes
  // from it on come from the archive and are code page 437. A host whose file
  // names are in another character set converts those bytes only (a POSIX
  // host in a UTF-8 locale writes the UTF-8 of their code page 437
  // characters). All three see the same host name, so every check looks at
  // the file that the output will replace.
  virtual DosResult open_read(const char* name) = 0;
  // Starts the output for a member. Refuses, with access denied (5), an
  // output path that is a directory, a device, a FIFO or a socket, and a file
  // without write permission (the read-only attribute; refused even for a
  // privileged user); other failures carry their own codes (2 or 3 for a
  // missing directory). Otherwise opens a new temporary file in the output's
  // own directory, under a name that no member name can produce, and returns
  // its handle for writes and set_file_time. Nothing at the output path is
  // opened or changed until commit: a symbolic link there is never followed,
  // and an existing file, its other hard links and its time stay as they
  // were. Every output handle ends in exactly one commit or discard; when
  // the program is interrupted or asked to terminate, the host removes the
  // temporary file before the program ends. The caller keeps `name` as it
  // is until the output's commit or discard.
  virtual DosResult create(const char* name, uint16_t name_at) = 0;
  // Completes an output made by create: the file gets the permission bits
  // of the file it replaces (those of a new file otherwise), and it takes
  // the output path's place in one step, replacing a file or a symbolic link
  // there. The handle is closed. A host may leave that step for later (see
  // settle): the output then takes its place at the latest by the next
  // settle with `all`, when the host goes, or when the program is
  // interrupted, and a file it replaces stays until its data is on the disk.
  // On failure the temporary file is removed, whatever was at the output
  // path stays as it was, and the DOS error code comes back.
  virtual DosResult commit(Handle handle) = 0;
  // The outputs whose commit left their last step for later take their
  // places: every one with `all`, else only when the host's batch is full.
  // Returns success once nothing is left to report; otherwise the error of
  // one output that could not take its place (in the order of their
  // commits), with *name its member's name (create's name from name_at on;
  // valid until the next call), or nullptr for the output whose commit came
  // last when called without `all` right after that commit. Called again
  // until it succeeds. A host that leaves nothing for later keeps the
  // default.
  virtual DosResult settle(bool /*all*/, const char** /*name*/) { return {}; }
  // The size an output made by create will have; a host may reserve the
  // space for it.
  virtual void expect_size(Handle /*handle*/, uint32_t /*bytes*/) {}
  // Closes an output made by create and removes its temporary file; the
  // output path is untouched.
  virtual void discard(Handle handle) = 0;
  // Writes count bytes; value is the number stored (fewer when the disk is
  // full). To an output, a host may gather writes and store them later (the
  // POSIX host does so past a file's first 512 KiB): with a later write, in
  // set_file_time before the time is set, or in commit. When storing them
  // fails or falls short, that write and every later one to the output
  // fail with the code (101 for a short one), and so does commit: the output
  // is then lost like any whose commit fails.
  virtual DosResult write(Handle handle, const uint8_t* buffer, uint16_t count) = 0;
  // Closes a handle from open_read.
  virtual void close(Handle handle) = 0;
  // What a search with attribute mask 7 finds at the output name: any
  // existing entry that is not a directory (read-only, hidden and system
  // files, and symbolic links, included).
  virtual bool file_exists(const char* name, uint16_t name_at) = 0;
  // True when the output name refers to the same file as the open handle
  // (a symbolic link there is not followed: create would replace the link).
  virtual bool same_file(const char* name, uint16_t name_at, Handle handle) = 0;
  // Sets the last-write date and time (DOS words) of an open output.
  virtual void set_file_time(Handle handle, uint16_t date, uint16_t time) = 0;
  // True when the host would open a device, not a file, under this member
  // name (length bytes): the stub then refuses the member as unsafe. Hosts
  // without device names in their file name space keep the default.
  virtual bool is_device_name(const uint8_t* /*name*/, size_t /*length*/) { return false; }
  // True when the host would keep a file of this member name under another
  // name (Windows drops a trailing dot or blank), where another member's
  // file could be: the stub then refuses the member as unsafe.
  virtual bool alters_name(const uint8_t* /*name*/, size_t /*length*/) { return false; }
  // The name the host keeps the existing file at this output path under,
  // when it is not the member's own (Windows finds a file whose name differs
  // only in case, or whose short name the member's is): its characters in
  // code page 437 (one that code page 437 lacks or holds only as a control
  // byte's glyph as '?'), at most capacity bytes into out; returns their
  // number, 0 when the names agree or none is known.
  virtual size_t existing_name(const char* /*name*/, uint16_t /*name_at*/, uint8_t* /*out*/,
                               size_t /*capacity*/) {
    return 0;
  }
  // True when the host would open a device, not a file in a directory, for
  // every name behind this destination prefix (on Windows `NUL:` or `CON:`):
  // the stub then refuses the destination before anything is opened.
  virtual bool destination_is_device(const char* /*prefix*/) { return false; }
  // Called before a member's output path is first used, with the member's
  // number (1 for the first header the member loop reads): a host may put
  // the member somewhere of its own (sfxbuild's extraction into folders
  // works in the member's folder). nullptr lets the member go on; otherwise
  // the member is not extracted and the stub shows "Skipped NAME" and the
  // text returned (": unsafe name, not extracted.").
  virtual const char* place_member(uint16_t /*member*/) { return nullptr; }
};

}  // namespace sfx

#endif  // SFX_PLATFORM_PLATFORM_H_
