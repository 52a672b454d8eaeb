// The host sfxbuild extract runs the stub on: the POSIX host with the ends
// a tool needs. Its console writes the stub's bytes unchanged to a terminal,
// and as lines (console_lines.h) into a pipe or file, in the locale's
// character set, or under -q; it refuses to replace the running sfxbuild as
// the stub refuses to replace its program file; and with --paths it puts
// each member into the folder its record names, below the destination.
#ifndef SFX_SFXBUILD_EXTRACT_HOST_H_
#define SFX_SFXBUILD_EXTRACT_HOST_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/posix/posix_platform.h"
#include "sfxbuild/console_lines.h"

namespace sfx {

struct ExtractPlace {
  int destination_fd = -1;  // the destination directory, where the run works
  // With --paths: each member's folder text by its number; nullptr: every
  // member goes into the destination itself.
  const std::map<uint16_t, std::string>* folders = nullptr;
};

class ExtractHost final : public PosixPlatform {
 public:
  // `quiet`: -q; `answer_no`: -n, every question answered N.
  ExtractHost(const char* own_path, int word_count, const char* const* words, bool quiet,
              bool answer_no, const ExtractPlace& place);
  ~ExtractHost() override;

  // Writes out what the console still holds; the run is over.
  void finish_console();

  void console_out(uint8_t byte) override;
  void console_text(uint8_t byte) override;
  int key_in_echo() override;
  bool same_file(const char* name, uint16_t name_at, Handle handle) override;
  const char* place_member(uint16_t member) override;
  DosResult settle(bool all, const char** name) override;

 private:
  void write_lines();
  // The outputs left for later name their paths from the working directory:
  // they take their places before it changes, and what fails is reported
  // by the stub's next settle.
  void settle_before_moving();

  bool as_lines_;  // not the stub's bytes unchanged: a log, or -q
  bool log_;       // standard output is no terminal
  bool names_utf8_;
  bool quiet_;
  bool answer_no_;
  int self_fd_;  // the running sfxbuild, which no member may replace
  ExtractPlace place_;
  ConsoleLines lines_;
  std::string folder_;  // the folder text of the working directory ("" for DIR itself)
  struct Failed {
    std::string name;
    uint16_t error;
  };
  std::vector<Failed> failed_;  // settle failures met before a move, not yet reported
  std::string reported_;        // the name the last of them was reported with
};

}  // namespace sfx

#endif  // SFX_SFXBUILD_EXTRACT_HOST_H_
