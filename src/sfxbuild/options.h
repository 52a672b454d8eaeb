// The options of sfxbuild's command line and the values that more than one
// command reads from them: the stub's target, the method, the LZW width, the
// archive offset, the fallback name and comment text. main.cc's option table
// names each option by its OptionId; the commands check and convert the
// values here, each failure a Status with its message.
#ifndef SFX_SFXBUILD_OPTIONS_H_
#define SFX_SFXBUILD_OPTIONS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codecs/encoder_table.h"
#include "sfxbuild/command_line.h"
#include "sfxbuild/embedded_stubs.h"
#include "sfxbuild/status.h"

namespace sfx {

enum OptionId {
  opt_help,
  opt_version,
  opt_recursive,
  opt_quiet,
  opt_raw,
  opt_method,
  opt_lzw_bits,
  opt_comment,
  opt_comment_file,
  opt_member_comment,
  opt_lossy,
  opt_strict_names,
  opt_stub,
  opt_target,
  opt_fallback,
  opt_output,
  opt_offset,
  opt_directory,
  opt_overwrite,
  opt_no_overwrite,
  opt_paths,
  opt_force,
  opt_sync,
};

// The targets for the help and for messages: "linux (the default), windows".
std::string target_help();

// The words a shell offers for --method (auto and each method's number),
// --target (each built-in stub's) and --lzw-bits (each width).
std::vector<std::string> method_words();
std::vector<std::string> target_words();
std::vector<std::string> lzw_bits_words();
// The end of --fallback's help: the default name.
std::string fallback_help();

// --target: the built-in stub it names into *stub (when stub is given),
// nullptr where --stub replaces it. A target this build has no stub for is
// an error only where that stub is needed.
Status target_stub(const ParsedCommandLine& cl, const EmbeddedStub** stub);

// --method (nullptr: not given): nullptr in *method for auto. The one place
// that knows the method names of the command line.
Status parse_method(const std::string* text, const MethodEntry** method);

// --lzw-bits (nullptr: not given) into options->lzw_bits.
Status parse_lzw_bits(const std::string* text, EncodeOptions* options);

// --offset N: decimal, or hexadecimal after 0x; a 32-bit file position.
// *offset is set when it was given.
Status given_offset(const ParsedCommandLine& cl, std::optional<uint32_t>* offset);

// A comment as stored: UTF-8 converted to code page 437 into *out, with '?'
// for what code page 437 lacks when `lossy`; `what` names its source in the
// message.
Status comment_text(const std::string& utf8, bool lossy, const std::string& what, std::string* out);

// An 8.3 name given on the command line (UTF-8) in its stored form; false
// with *why when it is none.
bool given_dos_name(const std::string& utf8, std::string* name, std::string* why);

// The stub's name for itself where it cannot learn its path: --fallback
// (`given`, nullptr when not given), or OUTPUT's base name when that is 8.3,
// or the default.
Status choose_fallback(const std::string* given, const std::string& output, std::string* name);

}  // namespace sfx

#endif  // SFX_SFXBUILD_OPTIONS_H_
