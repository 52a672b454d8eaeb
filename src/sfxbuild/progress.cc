// Progress display: the state is set by the packing loop and drawn by
// whichever of the loop and the redraw thread comes first after the delay.
#include "sfxbuild/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace sfx {
namespace {

std::string size_text(uint64_t bytes) {
  static const char* const units[] = {"B", "KiB", "MiB", "GiB"};
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double v = static_cast<double>(bytes);
  size_t u = 0;
  while (v >= 1024 && u + 1 < std::size(units)) v /= 1024, ++u;
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", v, units[u]);
  return text;
}

// Columns a UTF-8 text takes, one per character.
size_t width_of(const std::string& s) {
  size_t w = 0;
  for (unsigned char c : s) w += (c & 0xC0) != 0x80;
  return w;
}

unsigned terminal_columns() {
  winsize ws{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

void write_err(const std::string& s) {
  // Best effort: a display that cannot be written is no reason to stop.
  size_t at = 0;
  while (at < s.size()) {
    const ssize_t n = ::write(STDERR_FILENO, s.data() + at, s.size() - at);
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
}

}  // namespace

ProgressDisplay::ProgressDisplay(bool enabled, size_t files, uint64_t bytes,
                                 std::chrono::milliseconds delay)
    : enabled_(enabled),
      files_(files),
      bytes_(bytes),
      show_at_(std::chrono::steady_clock::now() + delay) {
  if (enabled_) thread_ = std::thread(&ProgressDisplay::run, this);
}

ProgressDisplay::~ProgressDisplay() { finish(); }

void ProgressDisplay::begin_file(size_t index, const std::string& label, uint64_t bytes_before) {
  if (!enabled_) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  started_ = true;
  done_ = index;
  bytes_done_ = bytes_before;
  label_ = label;
  if (std::chrono::steady_clock::now() >= show_at_) draw_locked();
}

void ProgressDisplay::finish() {
  if (!enabled_) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    if (drawn_width_ > 0) write_err(std::string("\r").append(drawn_width_, ' ') + "\r");
    drawn_width_ = 0;
  }
  wake_.notify_all();
  thread_.join();
}

std::string ProgressDisplay::line(size_t done, size_t files, uint64_t bytes_done, uint64_t bytes,
                                  const std::string& label, unsigned columns) {
  const std::string head = std::to_string(done) + "/" + std::to_string(files) + " files, " +
                           size_text(bytes_done) + " of " + size_text(bytes) + ", packing ";
  const size_t room = columns > 1 ? columns - 1 : 0;
  if (width_of(head) + width_of(label) <= room) return head + label;
  // Keep the end of the label, which names the file.
  const size_t keep = room > width_of(head) + 3 ? room - width_of(head) - 3 : 0;
  size_t start = label.size();
  for (size_t kept = 0; start > 0 && kept < keep;) {
    --start;
    if ((static_cast<unsigned char>(label[start]) & 0xC0) != 0x80) ++kept;
  }
  std::string cut = head + "..." + label.substr(start);
  if (width_of(cut) > room) cut = head.substr(0, room);
  return cut;
}

void ProgressDisplay::draw_locked() {
  if (stopping_) return;
  const std::string text = line(done_, files_, bytes_done_, bytes_, label_, terminal_columns());
  const size_t width = width_of(text);
  std::string out = "\r" + text;
  if (drawn_width_ > width) out += std::string(drawn_width_ - width, ' ') + "\r" + text;
  write_err(out);
  drawn_width_ = width;
}

void ProgressDisplay::run() {
  // The first drawing, should the packing loop not come by in time; every
  // later change is drawn by begin_file.
  std::unique_lock<std::mutex> lock(mutex_);
  if (wake_.wait_until(lock, show_at_, [this] { return stopping_; })) return;
  if (started_ && drawn_width_ == 0) draw_locked();
  wake_.wait(lock, [this] { return stopping_; });
}

std::chrono::milliseconds progress_delay() {
  const char* v = std::getenv("SFXBUILD_PROGRESS_DELAY_MS");
  if (v != nullptr && *v != '\0') {
    char* end = nullptr;
    const unsigned long ms = std::strtoul(v, &end, 10);
    if (*end == '\0') return std::chrono::milliseconds(ms);
  }
  return std::chrono::seconds(1);
}

}  // namespace sfx
