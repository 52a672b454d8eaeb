// Where the archive starts in a file that holds one: a raw archive, a
// program made by sfxbuild, or a self-extracting program of another stub.
// list, test and extract all find it here, reading the file in chunks.
//
// The rule, in order:
//   1. A file that begins with a valid header (a member header or the end
//      marker) is a raw archive: offset 0.
//   2. The stub's configuration block, found by its signature: when exactly
//      one holds a patched offset, that offset (as the stub would use it,
//      even when the archive there is damaged). When several do (a program
//      with a stub among its members), the first whose offset leads to a
//      chain as below.
//   3. The search: the first offset, in file order, from which one or more
//      member headers, each valid by the stub's test and with its data
//      inside the file, follow one another to an end marker.
// A chain walk stops at a position an earlier walk found leading nowhere,
// so no header is walked twice; the search gives up after a fixed number of
// header reads, which no real file comes near.
#ifndef SFX_ARCHIVE_LOCATE_H_
#define SFX_ARCHIVE_LOCATE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/archive_file.h"

namespace sfx {

enum class FoundBy : uint8_t { start_of_file, configuration_block, search, given };

// "start of file", "configuration block", "found by search", "given".
const char* found_by_text(FoundBy how);

struct ArchiveLocation {
  uint32_t offset = 0;
  FoundBy found_by = FoundBy::given;
};

struct SearchLimits {
  uint64_t max_steps = uint64_t{1} << 22;  // header reads behind the first of each chain
  size_t memo_entries = size_t{1} << 17;   // positions remembered as leading nowhere
};

struct SearchReport {
  uint64_t steps = 0;  // header reads behind the first of each chain
  bool gave_up = false;
};

// Finds the archive in `file`. False when the file holds none (or cannot be
// read), with *why saying so: "no archive found", and the reason when
// there is more to tell.
bool locate_archive(ArchiveFile& file, ArchiveLocation* out, std::string* why,
                    const SearchLimits& limits = {}, SearchReport* report = nullptr);

}  // namespace sfx

#endif  // SFX_ARCHIVE_LOCATE_H_
