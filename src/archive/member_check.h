// The tools' check of one member in an archive file: its data read from the
// file through the member step (archive/member_step.h), as the stub would
// extract it, with the output going to the CRC-16 and a count only. As in
// the stub, method 3's run state carries over from one member to the next
// and the decoders' memory is zeroed once, when the checker is made.
#ifndef SFX_ARCHIVE_MEMBER_CHECK_H_
#define SFX_ARCHIVE_MEMBER_CHECK_H_

#include <cstdint>
#include <memory>

#include "archive/archive_file.h"
#include "archive/member_header.h"
#include "archive/member_step.h"
#include "format/methods.h"
#include "format/run_expander.h"

namespace sfx {

// The outcome of a check, and the file's reason when a read failed.
struct MemberCheck {
  MemberOutcome outcome;
  // read_failed: the reason, for the message; good until the file's next
  // failed read.
  const char* read_failure = "";
};

class MemberChecker {
 public:
  // The input chunk of the decoder calls, as large as the stub's.
  static constexpr uint16_t chunk_size = decoder_input_max;

  explicit MemberChecker(ArchiveFile& file);
  ~MemberChecker();
  MemberChecker(const MemberChecker&) = delete;
  MemberChecker& operator=(const MemberChecker&) = delete;

  // Checks the member of `header` whose data starts at `data_at`: the
  // method is looked up and the data's end is held to the file's before
  // anything is read.
  MemberCheck check(const MemberHeader& header, uint64_t data_at);

 private:
  ArchiveFile& file_;
  uint8_t* work_;  // the decoders' work area and fast-path memory, on 64-byte boundaries
  uint8_t* fast_;
  RunExpander rle_{};
  std::unique_ptr<uint8_t[]> in_;
  std::unique_ptr<uint8_t[]> out_;
};

}  // namespace sfx

#endif  // SFX_ARCHIVE_MEMBER_CHECK_H_
