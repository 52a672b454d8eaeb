// The line rules of sfxbuild extract's log and of its -q: which bytes a
// line keeps, and under -q which lines are kept.
#include "sfxbuild/console_lines.h"

#include <cstring>
#include <utility>

namespace sfx {
namespace {

constexpr uint8_t bar_empty = 0xB0;
constexpr uint8_t bar_full = 0xDB;

bool own_is(const ConsoleByte& b, uint8_t c) { return !b.text && b.byte == c; }

// Whether the own bytes of `line` from `at` on spell `word`.
bool spells(const std::vector<ConsoleByte>& line, size_t at, const char* word) {
  const size_t n = std::strlen(word);
  if (at + n > line.size()) return false;
  for (size_t i = 0; i < n; ++i)
    if (!own_is(line[at + i], static_cast<uint8_t>(word[i]))) return false;
  return true;
}

}  // namespace

void ConsoleLines::add(ConsoleByte b) {
  line_.push_back(b);
  if (own_is(b, '\n')) end_line();
}

std::vector<ConsoleByte> ConsoleLines::cleaned(bool trim) const {
  std::vector<ConsoleByte> out;
  out.reserve(line_.size());
  for (const ConsoleByte& b : line_) {
    if (!b.text && (b.byte == bar_empty || b.byte == bar_full || b.byte == '\b' || b.byte == '\r' ||
                    b.byte == '\n'))
      continue;
    out.push_back(b);
  }
  while (trim && !out.empty() && own_is(out.back(), ' ')) out.pop_back();
  return out;
}

void ConsoleLines::emit(const std::vector<ConsoleByte>& bytes) {
  ready_.insert(ready_.end(), bytes.begin(), bytes.end());
}

void ConsoleLines::end_line() {
  const bool ended = !line_.empty() && own_is(line_.back(), '\n');
  std::vector<ConsoleByte> line = cleaned(/*trim=*/true);
  if (ended) line.push_back({'\n', false});
  line_.clear();
  const bool shown_before = std::exchange(line_shown_, false);
  if (std::exchange(drop_, false)) return;
  if (!quiet_ || shown_before) {
    emit(line);
    return;
  }
  bool has_own = false, has_text = false;
  for (const ConsoleByte& b : line) {
    if (b.text) has_text = true;
    if (!b.text && b.byte != '\n') has_own = true;
  }
  std::vector<ConsoleByte> held = std::exchange(held_, {});
  if (!has_own) return;  // a comment, or a comment's empty line
  const size_t n = line.size() - (ended ? 1 : 0);
  if (spells(line, 0, "Expanding ") && n >= 9 && spells(line, n - 9, "Finished.")) {
    held_ = std::move(line);
    return;
  }
  if (!has_text) emit(held);
  emit(line);
}

void ConsoleLines::show_partial() {
  if (line_.empty()) return;
  if (quiet_ && !line_shown_) held_.clear();  // a question names its member
  emit(cleaned(/*trim=*/false));
  line_.clear();
  line_shown_ = true;
}

void ConsoleLines::finish() {
  if (!line_.empty()) end_line();
  line_shown_ = false;
}

std::vector<ConsoleByte> ConsoleLines::take() { return std::exchange(ready_, {}); }

}  // namespace sfx
