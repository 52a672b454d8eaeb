// The POSIX host of sfxstub: DOS-style file services over pread/write with
// errno mapped to DOS codes, read handles served from a window of their file,
// large outputs gathered into large writes to a temporary file beside their
// path and renamed over it when complete, a buffered console on standard
// output, keys from a raw-mode terminal or a pipe, and a signal handler that
// removes the temporary files and then lets the signal end the process. No
// exceptions and no C++ library containers: this code is linked into the
// stub.
#include "platform/posix/posix_platform.h"

#include <aio.h>
#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "util/cp437.h"

namespace sfx {
namespace {

const int handled_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr unsigned path_capacity = PosixPlatform::path_capacity;

// An output between create and commit or discard: its temporary file and
// the path it will take. The table is process-wide, like the signals.
struct Output {
  volatile sig_atomic_t fd = -1;  // -1: a free slot
  const PosixPlatform* owner = nullptr;
  off_t stored = 0;          // bytes in the file (gathered ones not counted)
  off_t queued = 0;          // bytes whose writeback to the disk has been started
  off_t flushed = 0;         // bytes stored when the last background flush began
  bool flushing = false;     // its background flush is handed over, not yet reaped
  uint16_t error = 0;        // writing gathered bytes failed: the output is lost
  uint16_t flush_error = 0;  // a background flush failed: commit reports it
  char temp[path_capacity];
  char path[path_capacity];
};
constexpr unsigned output_capacity = 4;

// What the signal handler needs, kept where it can reach it without locks:
// the outputs being written, the terminal state to restore and the console
// buffer of the active instance.
struct SignalState {
  Output outputs[output_capacity];
  volatile sig_atomic_t raw = 0;
  termios saved;
  const uint8_t* volatile out = nullptr;
  const unsigned* volatile out_len = nullptr;
  volatile sig_atomic_t held = 0;     // the output table is changing
  volatile sig_atomic_t waiting = 0;  // a signal that came meanwhile
};
SignalState g_sig;
// Each output's background fdatasync (aiocb may not sit inside a struct).
aiocb g_flush[output_capacity];
aiocb& flush_of(Output& o) { return g_flush[&o - g_sig.outputs]; }
PosixPlatform* g_active = nullptr;

void on_signal(int sig);

// Holds the handled signals back while the output table changes together
// with the files it names, so the handler never sees one without the other.
// A signal that comes meanwhile is only noted by the handler and acted on
// here at the end; a flag costs no system call, a signal mask two.
class SignalBlock {
 public:
  SignalBlock() {
    g_sig.held = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }
  ~SignalBlock() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_sig.held = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (g_sig.waiting != 0) on_signal(g_sig.waiting);
  }
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;
};

Output* find_output(int fd) {
  if (fd < 0) return nullptr;
  for (Output& o : g_sig.outputs)
    if (o.fd == fd) return &o;
  return nullptr;
}

// Handing bytes to the disk is not all of the wait: a disk with a write
// cache (a virtual disk always) takes them to stable storage only when the
// fsync asks, at about the speed it takes new bytes, so a large member's
// fsync waited for every MiB of it. A background fdatasync every few MiB,
// one at a time, moves that work to the time the member is decoded; the
// commit's fsync then covers the last stretch and the file's metadata.
constexpr off_t flush_step = 4 << 20;

// Waits for the output's background flush, if one is running, and keeps
// its error for the commit.
void reap_flush(Output& o) {
  if (!o.flushing) return;
  aiocb& flush = flush_of(o);
  const aiocb* const list[1] = {&flush};
  int state;
  while ((state = aio_error(&flush)) == EINPROGRESS) aio_suspend(list, 1, nullptr);
  if (aio_return(&flush) != 0 && o.flush_error == 0)
    o.flush_error = dos_error_from_errno(state > 0 ? state : EIO);
  o.flushing = false;
}

void write_all(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;  // console errors are ignored
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// Removes the temporary files, restores the terminal, writes out the
// console and then dies of the same signal with its default action, so a
// parent (a shell loop) sees the signal and not an ordinary exit.
void on_signal(int sig) {
  if (g_sig.held) {
    if (g_sig.waiting == 0) g_sig.waiting = sig;
    return;
  }
  for (Output& o : g_sig.outputs)
    if (o.fd >= 0) unlink(o.temp);
  if (g_sig.raw) tcsetattr(STDIN_FILENO, TCSANOW, &g_sig.saved);
  const uint8_t* out = g_sig.out;
  const unsigned* len = g_sig.out_len;
  if (out != nullptr && len != nullptr) write_all(STDOUT_FILENO, out, *len);
  struct sigaction dfl;
  memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  // The signal is blocked while its handler runs (not when a SignalBlock
  // ends): raise it, then let it in.
  raise(sig);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  _exit(128 + sig);  // only if the default action did not end the process
}

DosResult failure(uint16_t code) {
  DosResult r;
  r.error = code;
  return r;
}

DosResult from_errno() { return failure(dos_error_from_errno(errno)); }

DosResult success(uint32_t value) {
  DosResult r;
  r.value = value;
  return r;
}

uint32_t saturate(off_t pos) {
  return pos > static_cast<off_t>(0xFFFFFFFF) ? 0xFFFFFFFFu : static_cast<uint32_t>(pos);
}

bool is_utf8_codeset(const char* cs) {
  return cs != nullptr && (strcasecmp(cs, "UTF-8") == 0 || strcasecmp(cs, "UTF8") == 0);
}

// Whether standard output's locale is UTF-8; the process locale is left as found.
bool locale_is_utf8() {
  char old[256] = "C";
  const char* cur = setlocale(LC_CTYPE, nullptr);
  if (cur != nullptr && strlen(cur) < sizeof old) memcpy(old, cur, strlen(cur) + 1);
  bool utf8 = setlocale(LC_CTYPE, "") != nullptr && is_utf8_codeset(nl_langinfo(CODESET));
  setlocale(LC_CTYPE, old);
  return utf8;
}

// Six random letters or digits per call. The generator is seeded once per
// process from the kernel (or, without entropy, from the time and the
// process id) and stepped per name, so a member costs no system call here;
// a name taken already is met by O_EXCL and another one drawn.
void random_letters(char* out) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static uint64_t state = 0;
  static bool seeded = false;
  if (!seeded) {
    if (getrandom(&state, sizeof state, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof state)) {
      struct timespec ts;
      clock_gettime(CLOCK_REALTIME, &ts);
      state = static_cast<uint64_t>(ts.tv_nsec) ^ (static_cast<uint64_t>(ts.tv_sec) << 20) ^
              (static_cast<uint64_t>(getpid()) << 40);
    }
    seeded = true;
  }
  // splitmix64: every step gives well-mixed bits even from a poor seed.
  uint64_t x = state += 0x9E3779B97F4A7C15u;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  x ^= x >> 31;
  for (int i = 0; i < 6; ++i) {
    out[i] = letters[x % (sizeof letters - 1)];
    x /= sizeof letters - 1;
  }
}

// A temporary name beside path: its directory, a dot, its base name, ".~sfx"
// and six random letters or digits. A member name has at most 12 bytes, so
// no member name (converted or not) is as long as its own temporary name.
bool temporary_name(const char* path, char* out, unsigned out_size) {
  static const char mark[] = ".~sfx";
  const char* slash = strrchr(path, '/');
  const size_t dir_len = slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
  const size_t base_len = strlen(path + dir_len);
  const size_t len = dir_len + 1 + base_len + (sizeof mark - 1) + 6;
  if (len + 1 > out_size) return false;
  char* p = out;
  memcpy(p, path, dir_len);
  p += dir_len;
  *p++ = '.';
  memcpy(p, path + dir_len, base_len);
  p += base_len;
  memcpy(p, mark, sizeof mark - 1);
  p += sizeof mark - 1;
  random_letters(p);
  p[6] = '\0';
  return true;
}

TextView terminal_view(bool utf8) {
  return utf8 ? TextView::terminal_utf8 : TextView::terminal_other;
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

bool valid_dos_time(uint16_t date, uint16_t time, struct tm* tm) {
  static const uint8_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  unsigned year = 1980 + (date >> 9), month = (date >> 5) & 15, day = date & 31;
  unsigned hour = time >> 11, minute = (time >> 5) & 63, sec2 = time & 31;
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || sec2 > 29) return false;
  bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  if (day > days[month - 1] + (month == 2 && leap ? 1u : 0u)) return false;
  memset(tm, 0, sizeof *tm);
  tm->tm_year = static_cast<int>(year) - 1900;
  tm->tm_mon = static_cast<int>(month) - 1;
  tm->tm_mday = static_cast<int>(day);
  tm->tm_hour = static_cast<int>(hour);
  tm->tm_min = static_cast<int>(minute);
  tm->tm_sec = static_cast<int>(sec2 * 2);
  tm->tm_isdst = -1;
  return true;
}

}  // namespace

uint16_t dos_error_from_errno(int err) {
  switch (err) {
    case ENOENT: return dos_error::file_not_found;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return dos_error::path_not_found;
    case EMFILE:
    case ENFILE: return dos_error::too_many_open_files;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return dos_error::access_denied;
    case EBADF: return dos_error::invalid_handle;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return dos_error::disk_full;
    default: return dos_error::general_failure;
  }
}

bool output_host_path(const char* dos_name, unsigned name_at, bool utf8_names, char* out,
                      unsigned out_size) {
  unsigned o = 0;
  for (unsigned i = 0; dos_name[i] != '\0'; ++i) {
    const uint8_t c = static_cast<uint8_t>(dos_name[i]);
    uint8_t bytes[3] = {c == '\\' ? static_cast<uint8_t>('/') : c};
    const unsigned n = utf8_names && i >= name_at && c >= 0x80 ? cp437_to_utf8(c, bytes) : 1;
    if (o + n >= out_size) return false;
    memcpy(out + o, bytes, n);
    o += n;
  }
  if (out_size == 0) return false;
  out[o] = '\0';
  return true;
}

bool host_path(const char* dos_name, char* out, unsigned out_size) {
  return output_host_path(dos_name, 0, false, out, out_size);
}

unsigned show_text_byte(uint8_t byte, TextView view, uint8_t out[3]) {
  const bool control =
      (byte < 0x20 && byte != '\r' && byte != '\n' && byte != '\t') || byte == 0x7F;
  switch (view) {
    case TextView::raw: break;
    case TextView::terminal_utf8:
      if (control) return utf8_of(byte == 0x7F ? cp437_7f : cp437_low[byte], out);
      return cp437_to_utf8(byte, out);
    case TextView::terminal_other:
      if (control || (byte >= 0x80 && byte <= 0x9F)) byte = '?';
      break;
  }
  out[0] = byte;
  return 1;
}

TextView text_view_of(int fd) {
  if (!isatty(fd)) return TextView::raw;
  return terminal_view(locale_is_utf8());
}

// An argument that begins with a slash is a host path rather than a switch
// when it holds a second slash or names an existing directory (the switch
// words /W and /w excepted): "/tmp/out" or "/srv" as a destination. It goes
// into the tail with backslashes, which the DOS-style parser reads as a word.
static bool is_absolute_path_argument(const char* arg) {
  if (arg[0] != '/') return false;
  if (strchr(arg + 1, '/') != nullptr) return true;
  if ((arg[1] == 'W' || arg[1] == 'w') && arg[2] == 0) return false;
  struct stat st;
  return stat(arg, &st) == 0 && S_ISDIR(st.st_mode);
}

PosixPlatform::PosixPlatform(int argc, char** argv) {
  start(argc > 1 ? argc - 1 : 0, argv + 1, nullptr);
}

PosixPlatform::PosixPlatform(const char* own_path, int word_count, const char* const* words) {
  start(word_count, words, own_path);
}

void PosixPlatform::start(int word_count, const char* const* words, const char* given_path) {
  names_utf8_ = locale_is_utf8();
  text_view_ = isatty(STDOUT_FILENO) ? terminal_view(names_utf8_) : TextView::raw;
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
      if (is_absolute_path_argument(words[i])) {
        for (size_t k = 0; k < n; ++k)
          if (tail_[pos + k] == '/') tail_[pos + k] = '\\';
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
  g_sig.out = out_;
  g_sig.out_len = &out_len_;

  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_signal;
  // The handler returns only when it comes inside a SignalBlock: the
  // system call it broke into goes on.
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  for (int s : handled_signals) sigaddset(&sa.sa_mask, s);
  for (int i = 0; i < signal_count; ++i) sigaction(handled_signals[i], &sa, &old_actions_[i]);
  // A closed pipe must not kill the program mid-member, nor a file size
  // limit: the write then fails and is reported.
  sa.sa_handler = SIG_IGN;
  sa.sa_flags = 0;
  sigaction(SIGPIPE, &sa, &old_actions_[signal_count]);
  sigaction(SIGXFSZ, &sa, &old_actions_[signal_count + 1]);
}

PosixPlatform::~PosixPlatform() {
  write_out();
  for (Output& o : g_sig.outputs)
    if (o.fd >= 0 && o.owner == this) discard(static_cast<Handle>(o.fd));
  // Read handles still open stay open, as without a window; only the
  // windows go.
  for (ReadStream& s : streams_) free(s.data);
  free(gather_);
  for (int i = 0; i < signal_count; ++i) sigaction(handled_signals[i], &old_actions_[i], nullptr);
  sigaction(SIGPIPE, &old_actions_[signal_count], nullptr);
  sigaction(SIGXFSZ, &old_actions_[signal_count + 1], nullptr);
  g_active = previous_;
  g_sig.out = previous_ != nullptr ? previous_->out_ : nullptr;
  g_sig.out_len = previous_ != nullptr ? &previous_->out_len_ : nullptr;
  while (blocks_ != nullptr) {
    void* next = *static_cast<void**>(blocks_);
    free(blocks_);
    blocks_ = next;
  }
  free(tail_);
}

void PosixPlatform::write_out() {
  write_all(STDOUT_FILENO, out_, out_len_);
  out_len_ = 0;
}

void PosixPlatform::flush_console() { write_out(); }

void PosixPlatform::console_text(uint8_t byte) {
  if (out_len_ + 3 > out_capacity) write_out();
  out_len_ += show_text_byte(byte, text_view_, out_ + out_len_);
}

void PosixPlatform::console_out(uint8_t byte) {
  if (out_len_ + 3 > out_capacity) write_out();
  if (byte < 0x80 || text_view_ != TextView::terminal_utf8)
    out_[out_len_++] = byte;
  else
    out_len_ += cp437_to_utf8(byte, out_ + out_len_);
}

int PosixPlatform::key_in_echo() {
  write_out();
  forget_probe();
  if (fixed_key_ >= 0) {
    console_out(static_cast<uint8_t>(fixed_key_));
    return fixed_key_;
  }
  uint8_t key = 0;
  ssize_t n;
  termios raw;
  bool is_raw = in_tty_ && tcgetattr(STDIN_FILENO, &g_sig.saved) == 0;
  if (is_raw) {
    raw = g_sig.saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_lflag |= ISIG;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    g_sig.raw = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) g_sig.raw = 0;
  }
  do {
    n = ::read(STDIN_FILENO, &key, 1);
  } while (n < 0 && errno == EINTR);
  if (g_sig.raw) {
    tcsetattr(STDIN_FILENO, TCSANOW, &g_sig.saved);
    g_sig.raw = 0;
  }
  if (n != 1) return -1;
  console_out(key);
  return key;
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

DosResult PosixPlatform::open_read(const char* name) {
  char path[path_capacity];
  if (!host_path(name, path, sizeof path)) return failure(dos_error::path_not_found);
  forget_probe();
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return from_errno();
  if (fd >= invalid_handle) {
    ::close(fd);
    return failure(dos_error::too_many_open_files);
  }
  struct stat st;
  ReadStream* slot = find_stream(invalid_handle);
  if (slot != nullptr && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    slot->fd = fd;
    slot->start = 0;
    slot->length = 0;
    slot->position = 0;
    slot->dev = st.st_dev;
    slot->ino = st.st_ino;
  }
  return success(static_cast<uint32_t>(fd));
}

bool PosixPlatform::output_path(const char* name, uint16_t name_at, char* out) const {
  return output_host_path(name, name_at, names_utf8_, out, path_capacity);
}

int PosixPlatform::probe(const char* path, struct stat* st) {
  if (!probe_valid_ || strcmp(path, probe_path_) != 0) {
    probe_errno_ = lstat(path, &probe_stat_) == 0 ? 0 : errno;
    memcpy(probe_path_, path, strlen(path) + 1);
    probe_valid_ = true;
  }
  *st = probe_stat_;
  return probe_errno_;
}

DosResult PosixPlatform::create(const char* name, uint16_t name_at) {
  char path[path_capacity];
  if (!output_path(name, name_at, path)) return failure(dos_error::path_not_found);
  mode_t keep_mode = 0;  // the permission bits of a file being replaced (never 0)
  struct stat st;
  const int probed = probe(path, &st);
  forget_probe();
  if (probed == 0) {
    if (S_ISREG(st.st_mode)) {
      // A file without write bits is read-only, even for root; one the user
      // may not write is refused as it was when it was opened for writing.
      if ((st.st_mode & 0222) == 0) return failure(dos_error::access_denied);
      if (faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0) return from_errno();
      keep_mode = st.st_mode & 0777;
    } else if (!S_ISLNK(st.st_mode)) {
      // Directories, devices, FIFOs and sockets are never written into or
      // replaced; a symbolic link is replaced at commit, never followed.
      return failure(dos_error::access_denied);
    }
  } else if (probed != ENOENT) {
    return failure(dos_error_from_errno(probed));
  }

  SignalBlock block;
  Output* slot = nullptr;
  for (Output& o : g_sig.outputs)
    if (o.fd < 0 && slot == nullptr) slot = &o;
  if (slot == nullptr) return failure(dos_error::too_many_open_files);
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    if (!temporary_name(path, slot->temp, sizeof slot->temp))
      return failure(dos_error::path_not_found);
    fd = ::open(slot->temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return from_errno();
  }
  if (fd < 0) return failure(dos_error::general_failure);
  if (fd >= invalid_handle) {
    ::close(fd);
    unlink(slot->temp);
    return failure(dos_error::too_many_open_files);
  }
  // The old file's permission bits from the start (the data goes through fd);
  // a file system without them leaves the new file's.
  if (keep_mode != 0) fchmod(fd, keep_mode);
  memcpy(slot->path, path, strlen(path) + 1);
  slot->owner = this;
  slot->stored = 0;
  slot->queued = 0;
  slot->flushed = 0;
  slot->flushing = false;
  slot->error = 0;
  slot->flush_error = 0;
  slot->fd = fd;
  return success(static_cast<uint32_t>(fd));
}

DosResult PosixPlatform::commit(Handle handle) {
  Output* o = find_output(handle);
  if (o == nullptr) return failure(dos_error::invalid_handle);
  forget_probe();
  if (gather_fd_ == handle) flush_gathered(true);
  reap_flush(*o);
  uint16_t code = o->error != 0 ? o->error : o->flush_error;
  if (code == 0 && fsync(handle) != 0) code = dos_error_from_errno(errno);
  {
    SignalBlock block;
    if (code == 0 && rename(o->temp, o->path) != 0) code = dos_error_from_errno(errno);
    if (code != 0) unlink(o->temp);
    o->fd = -1;
  }
  ::close(handle);
  if (code != 0) return failure(code);
  return success(0);
}

void PosixPlatform::discard(Handle handle) {
  forget_probe();
  if (gather_fd_ == handle) gathered_ = 0;  // never written
  Output* o = find_output(handle);
  if (o != nullptr) {
    reap_flush(*o);  // the system is done with the handle before it is closed
    SignalBlock block;
    unlink(o->temp);
    o->fd = -1;
  }
  ::close(handle);
}

ssize_t PosixPlatform::read_at(int fd, uint8_t* buffer, size_t count, off_t pos) {
  return ::pread(fd, buffer, count, pos);
}

DosResult PosixPlatform::read_exact(ReadStream& s, uint8_t* buffer, size_t count) {
  size_t got = 0;
  while (got < count) {
    const ssize_t n = read_at(s.fd, buffer + got, count - got, s.position);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return from_errno();
    if (n == 0) break;
    got += static_cast<size_t>(n);
    s.position += n;
  }
  return success(static_cast<uint32_t>(got));
}

namespace {

// A copy out of a read window. The resynchronising scan reads one byte at a
// time, and a string instruction (what memcpy of an unknown size becomes
// when compiled for size) takes longer to start than such a read takes.
void copy_out(uint8_t* to, const uint8_t* from, size_t n) {
  if (n > 32) {
    memcpy(to, from, n);
    return;
  }
  for (size_t i = 0; i < n; ++i) to[i] = from[i];
}

}  // namespace

DosResult PosixPlatform::read_stream(ReadStream& s, uint8_t* buffer, uint16_t count) {
  uint32_t got = 0;
  for (;;) {
    // What the window holds at the position.
    if (s.position >= s.start && s.position < s.start + static_cast<off_t>(s.length)) {
      const size_t held = s.length - static_cast<size_t>(s.position - s.start);
      const size_t n = held < count - got ? held : count - got;
      copy_out(buffer + got, s.data + (s.position - s.start), n);
      got += static_cast<uint32_t>(n);
      s.position += static_cast<off_t>(n);
    }
    if (got == count) break;
    const size_t need = count - got;
    if (need >= read_window / 2) {
      // Large: straight into the caller's buffer, no copy.
      const DosResult r = read_exact(s, buffer + got, need);
      if (!r.ok()) return r;
      got += r.value;
      break;
    }
    if (s.data == nullptr) s.data = static_cast<uint8_t*>(malloc(read_window));
    ssize_t n = -1;
    if (s.data != nullptr) {
      do {
        n = read_at(s.fd, s.data, read_window, s.position);
      } while (n < 0 && errno == EINTR);
    }
    if (n < 0) {
      // The read-ahead failed (or has no memory): read only the bytes asked
      // for, so that an error is reported only when they hold it.
      s.length = 0;
      const DosResult r = read_exact(s, buffer + got, need);
      if (!r.ok()) return r;
      got += r.value;
      break;
    }
    s.start = s.position;
    s.length = static_cast<size_t>(n);
    if (n == 0) break;  // the end of the file
  }
  return success(got);
}

DosResult PosixPlatform::read(Handle handle, uint8_t* buffer, uint16_t count) {
  if (text_view_ != TextView::raw) write_out();  // on a terminal: lets the progress bar move
  ReadStream* s = find_stream(handle);
  if (s == nullptr) return read_direct(handle, buffer, count);
  // The common case of the scan and the header reads: all in the window (a
  // position in front of it wraps around to a large offset).
  const size_t at = static_cast<size_t>(s->position - s->start);
  if (at < s->length && count <= s->length - at) {
    copy_out(buffer, s->data + at, count);
    s->position += count;
    return success(count);
  }
  return read_stream(*s, buffer, count);
}

DosResult PosixPlatform::read_direct(Handle handle, uint8_t* buffer, uint16_t count) {
  uint32_t got = 0;
  while (got < count) {
    ssize_t n = ::read(handle, buffer + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return from_errno();
    if (n == 0) break;
    got += static_cast<uint32_t>(n);
  }
  return success(got);
}

namespace {

// write(2) until all count bytes are stored; value is the number stored
// (fewer when the disk is full; the error when none was).
DosResult write_fully(int fd, const uint8_t* buffer, size_t count) {
  size_t put = 0;
  while (put < count) {
    ssize_t n = ::write(fd, buffer + put, count - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that stored some bytes reports their count; the caller sees
      // the short count as a full disk.
      if (put > 0 || n == 0) break;
      return from_errno();
    }
    put += static_cast<size_t>(n);
  }
  return success(static_cast<uint32_t>(put));
}

// The commit's fsync waits for the disk to take every byte of the file.
// Handing each full MiB to the disk as soon as it is written lets the disk
// work while the member is still being decoded, so that wait is short; a
// small file costs no call here.
constexpr off_t writeback_step = 1 << 20;

void start_writeback(Output& o, int fd) {
#ifdef SYNC_FILE_RANGE_WRITE
  if (o.stored - o.queued < writeback_step) return;
  sync_file_range(fd, o.queued, o.stored - o.queued, SYNC_FILE_RANGE_WRITE);
  o.queued = o.stored;
#endif
  if (o.stored - o.flushed < flush_step) return;
  aiocb& flush = flush_of(o);
  if (o.flushing && aio_error(&flush) == EINPROGRESS) return;  // one at a time
  reap_flush(o);
  memset(&flush, 0, sizeof flush);
  flush.aio_fildes = fd;
  flush.aio_sigevent.sigev_notify = SIGEV_NONE;
  o.flushing = aio_fsync(O_DSYNC, &flush) == 0;  // refused: the commit's fsync does it all
  o.flushed = o.stored;
}

}  // namespace

void PosixPlatform::flush_gathered(bool last) {
  Output* o = find_output(gather_fd_);
  const size_t count = gathered_;
  gathered_ = 0;
  if (o == nullptr || count == 0) return;
  const DosResult r = write_fully(gather_fd_, gather_, count);
  if (!r.ok() || r.value < count) {
    if (o->error == 0) o->error = r.ok() ? dos_error::disk_full : r.error;
    return;
  }
  o->stored += static_cast<off_t>(count);
  if (!last) start_writeback(*o, gather_fd_);
}

DosResult PosixPlatform::write(Handle handle, const uint8_t* buffer, uint16_t count) {
  Output* o = find_output(handle);
  if (o == nullptr || o->owner != this) return write_fully(handle, buffer, count);
  if (o->error != 0) return failure(o->error);
  if (gather_fd_ != handle) {
    flush_gathered();
    gather_fd_ = handle;
  }
  const bool first_bytes = o->stored < static_cast<off_t>(gather_capacity);
  if (gathered_ == 0 && !first_bytes && gather_ == nullptr)
    gather_ = static_cast<uint8_t*>(malloc(gather_capacity));
  if (gathered_ == 0 && (first_bytes || gather_ == nullptr)) {
    // The first bytes go out as they come; so does everything when there
    // is no memory to gather in.
    const DosResult r = write_fully(handle, buffer, count);
    if (r.ok()) {
      o->stored += r.value;
      start_writeback(*o, handle);
    }
    return r;
  }
  size_t taken = 0;
  while (taken < count) {
    const size_t room = gather_capacity - gathered_;
    const size_t n = room < count - taken ? room : count - taken;
    memcpy(gather_ + gathered_, buffer + taken, n);
    gathered_ += n;
    taken += n;
    if (gathered_ == gather_capacity) {
      flush_gathered();
      // A gathered write that failed fails this write: the error is seen as
      // early as it can be.
      if (o->error != 0) return failure(o->error);
    }
  }
  return success(count);
}

DosResult PosixPlatform::seek_set(Handle handle, uint32_t position) {
  if (ReadStream* s = find_stream(handle)) {
    s->position = static_cast<off_t>(position);
    return success(position);
  }
  off_t pos = lseek(handle, static_cast<off_t>(position), SEEK_SET);
  if (pos < 0) return from_errno();
  return success(saturate(pos));
}

DosResult PosixPlatform::seek_forward(Handle handle, uint32_t offset) {
  ReadStream* s = find_stream(handle);
  off_t cur = s != nullptr ? s->position : lseek(handle, 0, SEEK_CUR);
  if (cur < 0) return from_errno();
  if (offset == 0) return success(saturate(cur));
  off_t target = cur + static_cast<off_t>(offset);
  if (target > static_cast<off_t>(0xFFFFFFFF)) target = static_cast<off_t>(0xFFFFFFFF);
  if (target < cur) target = cur;  // already past the 32-bit range: stay
  if (s != nullptr) {
    s->position = target;
    return success(saturate(target));
  }
  off_t pos = lseek(handle, target, SEEK_SET);
  if (pos < 0) return from_errno();
  return success(saturate(pos));
}

uint32_t PosixPlatform::skip_held(Handle handle, uint8_t stop) {
  ReadStream* s = find_stream(handle);
  if (s == nullptr) return 0;
  const size_t at = static_cast<size_t>(s->position - s->start);
  if (at >= s->length) return 0;
  const uint8_t* from = s->data + at;
  const void* hit = memchr(from, stop, s->length - at);
  const size_t passed = hit != nullptr
                            ? static_cast<size_t>(static_cast<const uint8_t*>(hit) - from)
                            : s->length - at;
  s->position += static_cast<off_t>(passed);
  return static_cast<uint32_t>(passed);
}

void PosixPlatform::close(Handle handle) {
  // An output closed without commit is discarded, never left half written.
  if (find_output(handle) != nullptr) return discard(handle);
  forget_probe();
  if (ReadStream* s = find_stream(handle)) {
    free(s->data);
    *s = ReadStream();
  }
  ::close(handle);
}

bool PosixPlatform::file_exists(const char* name, uint16_t name_at) {
  char path[path_capacity];
  struct stat st;
  return output_path(name, name_at, path) && probe(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

bool PosixPlatform::same_file(const char* name, uint16_t name_at, Handle handle) {
  char path[path_capacity];
  struct stat a, b;
  if (!output_path(name, name_at, path) || probe(path, &a) != 0) return false;
  if (const ReadStream* s = find_stream(handle)) return a.st_dev == s->dev && a.st_ino == s->ino;
  return fstat(handle, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void PosixPlatform::set_file_time(Handle handle, uint16_t date, uint16_t time) {
  // Gathered bytes first: a write after the time stamp would move it. They
  // are the output's last: its commit follows.
  if (gather_fd_ == handle) flush_gathered(true);
  struct tm tm;
  if (!valid_dos_time(date, time, &tm)) return;  // no valid time: leave it as it is
  time_t t = mktime(&tm);
  if (t == static_cast<time_t>(-1)) return;
  struct timespec ts[2];
  ts[0].tv_sec = t;
  ts[0].tv_nsec = 0;
  ts[1] = ts[0];
  futimens(handle, ts);
}

}  // namespace sfx
