// The one-line progress display of `sfxbuild create` on a terminal: files
// done, bytes done and the file being packed, drawn on standard error once
// the run has lasted a while, redrawn for each file and cleared at the end.
#ifndef SFX_SFXBUILD_PROGRESS_H_
#define SFX_SFXBUILD_PROGRESS_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace sfx {

class ProgressDisplay {
 public:
  // Draws nothing unless `enabled`; the first drawing comes `delay` after
  // construction, from a thread of its own should the first file take long.
  ProgressDisplay(bool enabled, size_t files, uint64_t bytes, std::chrono::milliseconds delay);
  ~ProgressDisplay();  // finish()
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  // File `index` (from 0), shown as `label`, is being packed; the files
  // before it, of `bytes_before` bytes together, are done.
  void begin_file(size_t index, const std::string& label, uint64_t bytes_before);
  // Stops the thread and clears the line, so the next output starts clean.
  void finish();

  // The line shown, cut to `columns` less one so that it never wraps.
  static std::string line(size_t done, size_t files, uint64_t bytes_done, uint64_t bytes,
                          const std::string& label, unsigned columns);

 private:
  void draw_locked();
  void run();

  const bool enabled_;
  const size_t files_;
  const uint64_t bytes_;
  const std::chrono::steady_clock::time_point show_at_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool started_ = false;  // begin_file has come once
  size_t done_ = 0;
  uint64_t bytes_done_ = 0;
  std::string label_;
  size_t drawn_width_ = 0;  // columns of the line on the screen, 0: none
  std::thread thread_;
};

// The display's delay: SFXBUILD_PROGRESS_DELAY_MS when it holds a number,
// else one second.
std::chrono::milliseconds progress_delay();

}  // namespace sfx

#endif  // SFX_SFXBUILD_PROGRESS_H_
