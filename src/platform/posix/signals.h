// The handler of SIGINT, SIGTERM, SIGHUP and SIGQUIT that the POSIX host and
// sfxbuild share: it removes the temporary files being written, puts the
// finished outputs still waiting in place, puts a raw-mode terminal back, writes out the console
// bytes held and then lets the signal end the process. What it needs sits in one process-wide
// record that it reads without locks; a hold keeps it off while that record changes.
#ifndef SFX_PLATFORM_POSIX_SIGNALS_H_
#define SFX_PLATFORM_POSIX_SIGNALS_H_

#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <termios.h>

#include <atomic>

namespace sfx {

constexpr unsigned temp_path_capacity = 4096;  // longest path, NUL included
constexpr unsigned temp_file_capacity = 4;     // files written at once

// A file being written beside the path it takes when complete (see
// temp_files.h). The handler removes it by its temporary name.
struct TempFile {
  volatile sig_atomic_t fd = -1;  // -1: a free slot
  char temp[temp_path_capacity];  // the temporary name; empty while the file has none
  char path[temp_path_capacity];
  const char* mark = nullptr;  // what its temporary names hold after the base name
};

// Everything the handler puts right before the process dies.
struct SignalCleanup {
  TempFile files[temp_file_capacity];
  volatile sig_atomic_t raw = 0;  // the terminal is in raw mode: saved is its mode before
  termios saved;
  const uint8_t* volatile out = nullptr;  // console bytes not yet written: *out_len of them
  const unsigned* volatile out_len = nullptr;
  // Run once the files being written are gone: puts in place the finished
  // outputs whose last step was left for later (the POSIX host's queue).
  // Async-signal-safe; set only by a program that leaves such steps.
  void (*volatile finish)() = nullptr;
  volatile sig_atomic_t held = 0;     // the record is changing (SignalHold)
  volatile sig_atomic_t waiting = 0;  // a signal that came meanwhile
};
extern SignalCleanup signal_cleanup;

constexpr int cleanup_signal_count = 4;  // SIGINT, SIGTERM, SIGHUP, SIGQUIT

// Installs the handler for the four signals, each holding the others back
// while it runs, and ignores SIGXFSZ, so that a file size limit fails the
// write instead of ending the process. The actions replaced go to
// old[0..4], SIGXFSZ's last.
void install_signal_cleanup(struct sigaction* old);
// Puts back the actions that install_signal_cleanup stored in old.
void restore_signal_actions(const struct sigaction* old);

// The handler: inside a SignalHold it only notes the signal; otherwise it
// cleans up and the process dies of the signal with its default action, so
// that a parent (a shell loop) sees the signal and not an ordinary exit.
void on_cleanup_signal(int sig);

// Writes n bytes to fd, as many calls as it takes; errors are ignored, as
// they are for the console. Async-signal-safe.
void write_console(int fd, const uint8_t* p, size_t n);

// Holds the handled signals back while the record changes together with
// the files it names, so the handler never sees one without the other. A
// signal that comes meanwhile is only noted by the handler and acted on at
// the end of the hold; a flag costs no system call, a signal mask two.
// Temporary files are made and put in place by one thread at a time.
class SignalHold {
 public:
  SignalHold() {
    signal_cleanup.held = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }
  ~SignalHold() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    signal_cleanup.held = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (signal_cleanup.waiting != 0) on_cleanup_signal(signal_cleanup.waiting);
  }
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;
};

}  // namespace sfx

#endif  // SFX_PLATFORM_POSIX_SIGNALS_H_
