// The cleanup handler of SIGINT, SIGTERM, SIGHUP and SIGQUIT, its record and
// its installation. The handler calls only async-signal-safe functions.
#include "platform/posix/signals.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

namespace sfx {
namespace {

const int handled_signals[cleanup_signal_count] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

}  // namespace

SignalCleanup signal_cleanup;

void write_console(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

void on_cleanup_signal(int sig) {
  SignalCleanup& s = signal_cleanup;
  if (s.held) {
    if (s.waiting == 0) s.waiting = sig;
    return;
  }
  for (TempFile& f : s.files)
    if (f.fd >= 0 && f.temp[0] != '\0') unlink(f.temp);
  if (s.finish != nullptr) s.finish();
  if (s.raw) tcsetattr(STDIN_FILENO, TCSANOW, &s.saved);
  const uint8_t* out = s.out;
  const unsigned* len = s.out_len;
  if (out != nullptr && len != nullptr) write_console(STDOUT_FILENO, out, *len);
  struct sigaction dfl;
  memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  // The signal is blocked while its handler runs (not when a SignalHold
  // ends): raise it, then let it in.
  raise(sig);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  _exit(128 + sig);  // only if the default action did not end the process
}

void install_signal_cleanup(struct sigaction* old) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_cleanup_signal;
  // The handler returns only when it comes inside a SignalHold: the system
  // call it broke into goes on.
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  for (int sig : handled_signals) sigaddset(&sa.sa_mask, sig);
  for (int i = 0; i < cleanup_signal_count; ++i) sigaction(handled_signals[i], &sa, &old[i]);
  sa.sa_handler = SIG_IGN;
  sa.sa_flags = 0;
  sigaction(SIGXFSZ, &sa, &old[cleanup_signal_count]);
}

void restore_signal_actions(const struct sigaction* old) {
  for (int i = 0; i < cleanup_signal_count; ++i) sigaction(handled_signals[i], &old[i], nullptr);
  sigaction(SIGXFSZ, &old[cleanup_signal_count], nullptr);
}

}  // namespace sfx
