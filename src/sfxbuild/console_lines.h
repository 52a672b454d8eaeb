// sfxbuild extract's console as lines, for a log (standard output not a
// terminal) and for -q: the stub's bytes gathered until each line ends,
// then cleaned of what only a terminal can use (the bar's cells, the
// backspaces that draw it, the CR of a line end, the blanks at its end) and,
// under -q, left out unless they tell of trouble. The host that runs the
// stub feeds it and writes out what it gives back (extract_host.h).
#ifndef SFX_SFXBUILD_CONSOLE_LINES_H_
#define SFX_SFXBUILD_CONSOLE_LINES_H_

#include <cstdint>
#include <vector>

namespace sfx {

// A byte of the console: the program's own text, or archive text (a
// member's name, a comment), which is shown by the rules for it.
struct ConsoleByte {
  uint8_t byte;
  bool text;
  bool operator==(const ConsoleByte&) const = default;
};

class ConsoleLines {
 public:
  // `quiet`: only lines that tell of trouble, and questions, are kept: not
  // the comments, not "Expanding NAME Finished." A kept line that names no
  // member (a disk error after "Finished.", a warning about the archive)
  // comes behind the member line it follows, kept for it.
  explicit ConsoleLines(bool quiet) : quiet_(quiet) {}

  void own(uint8_t byte) { add({byte, false}); }
  void text(uint8_t byte) { add({byte, true}); }
  // The line so far must be seen before the next key is read: it is kept
  // and given back now, and the rest of it when it ends.
  void show_partial();
  // The current line is left out when it ends (under -q, a question that
  // -n answers tells of nothing).
  void drop_line() { drop_ = true; }
  // The run is over: a line not ended is given back as it stands.
  void finish();

  // What is ready to be written: cleaned lines, each ended by an own '\n'
  // (a partial one without it), in order. Taken, they are gone.
  std::vector<ConsoleByte> take();

 private:
  void add(ConsoleByte b);
  void end_line();
  // The line's bytes without the bar, the backspaces, the line end and,
  // with `trim`, its own blanks at the end.
  std::vector<ConsoleByte> cleaned(bool trim) const;
  void emit(const std::vector<ConsoleByte>& bytes);

  bool quiet_;
  std::vector<ConsoleByte> line_;  // the current line as it came, not yet given back
  bool line_shown_ = false;        // part of it was given back: the rest is kept
  bool drop_ = false;              // the current line is left out
  std::vector<ConsoleByte> held_;  // under -q: the last "Finished." line, left out
  std::vector<ConsoleByte> ready_;
};

}  // namespace sfx

#endif  // SFX_SFXBUILD_CONSOLE_LINES_H_
