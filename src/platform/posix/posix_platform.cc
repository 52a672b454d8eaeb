// The POSIX host's start-up and process data: the command tail and the
// environment block built from argv and the program's own path, the memory
// blocks, and the instance's place in the signal handler's record. The other
// services are in the files beside this one. No exceptions and no C++
// library containers: this code is linked into the stub.
#include "platform/posix/posix_platform.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/posix/outputs.h"
#include "platform/posix/signals.h"

namespace sfx {
namespace {

static_assert(PosixPlatform::path_capacity == temp_path_capacity);

PosixPlatform* g_active = nullptr;  // the instance whose console the handler writes out

// An argument that begins with a slash is a host path unless it is one of
// the switch words /W, /w and /?: on this host a slash never starts a switch
// of another kind, so a mistyped or missing directory cannot pass for one.
bool is_path_argument(const char* arg) {
  if (arg[0] != '/') return false;
  const bool switch_letter = arg[1] == 'W' || arg[1] == 'w' || arg[1] == '?';
  return !(switch_letter && arg[2] == 0);
}

// The own path into buf: the target of /proc/self/exe when it names the
// running file and holds no backslash, otherwise /proc/self/exe itself.
void own_path(char* buf, unsigned size) {
  static const char self[] = "/proc/self/exe";
  ssize_t n = readlink(self, buf, size - 1);
  if (n > 0 && static_cast<unsigned>(n) < size - 1) {
    buf[n] = '\0';
    struct stat a, b;
    if (strchr(buf, '\\') == nullptr && stat(buf, &a) == 0 && stat(self, &b) == 0 &&
        a.st_dev == b.st_dev && a.st_ino == b.st_ino)
      return;
  }
  memcpy(buf, self, sizeof self);
}

}  // namespace

PosixPlatform::PosixPlatform(int argc, char** argv) {
  start(argc > 1 ? argc - 1 : 0, argv + 1, nullptr);
}

PosixPlatform::PosixPlatform(const char* own_path, int word_count, const char* const* words) {
  start(word_count, words, own_path);
}

void PosixPlatform::start(int word_count, const char* const* words, const char* given_path) {
  names_utf8_ = locale_is_utf8();
  if (isatty(STDOUT_FILENO))
    text_view_ = names_utf8_ ? TextView::terminal_utf8 : TextView::terminal_other;
  in_tty_ = isatty(STDIN_FILENO) != 0;

  // Command tail: the words joined by single blanks, then a CR.
  size_t len = 1;
  for (int i = 0; i < word_count; ++i) len += strlen(words[i]) + 1;
  tail_ = static_cast<uint8_t*>(malloc(len));
  if (tail_ != nullptr) {
    size_t pos = 0;
    for (int i = 0; i < word_count; ++i) {
      if (i > 0) tail_[pos++] = ' ';
      const size_t n = strlen(words[i]);
      memcpy(tail_ + pos, words[i], n);
      const bool path = is_path_argument(words[i]);
      for (size_t k = 0; k < n; ++k) {
        uint8_t& c = tail_[pos + k];
        if (c <= 0x20) split_argument_ = true;  // the tail would make two words of it
        if (path && c == '/') c = '\\';
      }
      pos += n;
    }
    tail_[pos] = 0x0D;
  }

  // Environment block: no strings (an empty one ends them), count word 1,
  // then the own path.
  env_[0] = 0;
  env_[1] = 0;
  env_[2] = 1;
  env_[3] = 0;
  char* path = reinterpret_cast<char*>(env_ + 4);
  if (given_path == nullptr)
    own_path(path, path_capacity + 1);
  else if (strlen(given_path) < path_capacity)
    memcpy(path, given_path, strlen(given_path) + 1);
  else
    path[0] = '\0';  // too long to be opened: the open fails, nothing else is read

  // Tests may nest instances: the handler serves the newest one.
  previous_ = g_active;
  g_active = this;
  signal_cleanup.out = out_;
  signal_cleanup.out_len = &out_len_;

  static_assert(signal_count == cleanup_signal_count);
  install_signal_cleanup(old_actions_);
  // A closed pipe must not kill the program mid-member: the write then
  // fails and is reported.
  struct sigaction ignore;
  memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &old_actions_[signal_count + 1]);
}

PosixPlatform::~PosixPlatform() {
  for (posix::Output& o : posix::outputs)
    if (o.file != nullptr && o.owner == this) discard(static_cast<Handle>(o.file->fd));
  // Outputs shown finished take their places even when the run did not
  // settle them.
  finish_outputs();
  write_out();
  // Read handles still open stay open, as without a window; only the
  // windows go.
  for (ReadStream& s : streams_) free(s.data);
  free(gather_);
  restore_signal_actions(old_actions_);
  sigaction(SIGPIPE, &old_actions_[signal_count + 1], nullptr);
  g_active = previous_;
  signal_cleanup.out = previous_ != nullptr ? previous_->out_ : nullptr;
  signal_cleanup.out_len = previous_ != nullptr ? &previous_->out_len_ : nullptr;
  while (blocks_ != nullptr) {
    void* next = *static_cast<void**>(blocks_);
    free(blocks_);
    blocks_ = next;
  }
  free(tail_);
}

uint8_t PosixPlatform::major_version() { return 5; }

const uint8_t* PosixPlatform::command_tail() {
  static const uint8_t empty_tail[1] = {0x0D};
  return tail_ != nullptr ? tail_ : empty_tail;
}

const uint8_t* PosixPlatform::environment_block() { return env_; }

uint16_t PosixPlatform::largest_free_block() { return free_paragraphs_; }

uint8_t* PosixPlatform::allocate(uint16_t paragraphs) {
  if (paragraphs > free_paragraphs_) return nullptr;
  // One paragraph in front of the block links it into the chain.
  void* block = aligned_alloc(16, (static_cast<size_t>(paragraphs) + 1) * 16);
  if (block == nullptr) return nullptr;
  // Zeroed, so that even damaged data decodes the same way on every run.
  memset(block, 0, (static_cast<size_t>(paragraphs) + 1) * 16);
  *static_cast<void**>(block) = blocks_;
  blocks_ = block;
  free_paragraphs_ = static_cast<uint16_t>(free_paragraphs_ - paragraphs);
  return static_cast<uint8_t*>(block) + 16;
}

void PosixPlatform::resize_own_block(uint16_t) {}

uint8_t* PosixPlatform::working_memory(size_t bytes) {
  // 64 bytes in front of the block link it into the same chain.
  const size_t size = (bytes + 63) / 64 * 64 + 64;
  void* block = aligned_alloc(64, size);
  if (block == nullptr) return nullptr;
  memset(block, 0, size);
  *static_cast<void**>(block) = blocks_;
  blocks_ = block;
  return static_cast<uint8_t*>(block) + 64;
}

}  // namespace sfx
