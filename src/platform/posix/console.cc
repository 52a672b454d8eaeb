// The POSIX host's console: bytes buffered for standard output (code page
// 437 as UTF-8 on a UTF-8 terminal, archive text by the terminal text
// rules), and keys read from a terminal in raw mode or from a pipe. The
// signal handler restores the terminal and writes out the buffer.
#include <errno.h>
#include <termios.h>
#include <unistd.h>

#include "platform/posix/posix_platform.h"
#include "platform/posix/signals.h"

namespace sfx {

void PosixPlatform::write_out() {
  write_console(STDOUT_FILENO, out_, out_len_);
  out_len_ = 0;
}

void PosixPlatform::flush_console() { write_out(); }

void PosixPlatform::console_text(uint8_t byte) {
  if (out_len_ + 3 > out_capacity) write_out();
  out_len_ += show_text_byte(byte, text_view_, out_ + out_len_);
}

void PosixPlatform::console_out(uint8_t byte) {
  if (out_len_ + 3 > out_capacity) write_out();
  out_len_ += show_own_byte(byte, text_view_, out_ + out_len_);
}

int PosixPlatform::key_in_echo() {
  write_out();
  forget_probe();
  if (fixed_key_ >= 0) {
    console_out(static_cast<uint8_t>(fixed_key_));
    return fixed_key_;
  }
  SignalCleanup& sig = signal_cleanup;
  uint8_t key = 0;
  ssize_t n;
  termios raw;
  bool is_raw = in_tty_ && tcgetattr(STDIN_FILENO, &sig.saved) == 0;
  if (is_raw) {
    raw = sig.saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_lflag |= ISIG;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    sig.raw = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) sig.raw = 0;
  }
  do {
    n = ::read(STDIN_FILENO, &key, 1);
  } while (n < 0 && errno == EINTR);
  if (sig.raw) {
    tcsetattr(STDIN_FILENO, TCSANOW, &sig.saved);
    sig.raw = 0;
  }
  if (n != 1) return -1;
  console_out(key);
  return key;
}

}  // namespace sfx
