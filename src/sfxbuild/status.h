// The outcome of a step of sfxbuild, as a value: success, or what went wrong
// with the exit status it calls for. Every routine of the command line that
// can fail returns one; the command returns it to main, which prints the
// message (if any) on standard error and exits with the status.
#ifndef SFX_SFXBUILD_STATUS_H_
#define SFX_SFXBUILD_STATUS_H_

#include <string>
#include <utility>

namespace sfx {

class Status {
 public:
  // Exit statuses of sfxbuild's own: 0 success, 1 bad input or a damaged
  // archive, 2 wrong usage. extract passes on the program's (0, 1, 2, 7).
  static constexpr int exit_ok = 0;
  static constexpr int exit_bad_input = 1;
  static constexpr int exit_usage = 2;

  Status() = default;
  static Status ok() { return Status(); }
  // Bad input: "sfxbuild: MESSAGE", status 1.
  static Status bad_input(std::string message) {
    return Status(exit_bad_input, std::move(message), false);
  }
  // Wrong usage: "sfxbuild: MESSAGE (see 'sfxbuild --help')", status 2.
  static Status usage(std::string message) { return Status(exit_usage, std::move(message), true); }
  // A failure with its message and a status of the command's own (extract
  // gives the program's 7 for a read error).
  static Status failed(int code, std::string message) {
    return Status(code, std::move(message), false);
  }
  // A status whose cause has been shown already (a listing, test verdicts,
  // the program's console): nothing more is printed.
  static Status exit_with(int code) { return Status(code, {}, false); }

  bool is_ok() const { return code_ == exit_ok && message_.empty(); }
  int exit_status() const { return code_; }
  const std::string& message() const { return message_; }
  bool is_usage() const { return usage_; }

  // The worse of two outcomes, by exit status; the first on a tie.
  static Status worse(Status a, Status b) {
    return b.code_ > a.code_ ? std::move(b) : std::move(a);
  }

 private:
  Status(int code, std::string message, bool usage)
      : code_(code), message_(std::move(message)), usage_(usage) {}

  int code_ = exit_ok;
  std::string message_;
  bool usage_ = false;
};

// Prints a failure's message on standard error ("sfxbuild: ..." with the
// usage hint where it is due) and returns its exit status. Control bytes in
// a message (from a file's name) are shown as escapes, so it stays one line.
int report(const Status& status);
// "sfxbuild: warning: MESSAGE" on standard error, by the same rule; the run
// goes on.
void warn(const std::string& message);

}  // namespace sfx

#endif  // SFX_SFXBUILD_STATUS_H_
