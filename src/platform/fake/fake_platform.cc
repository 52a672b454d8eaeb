// The in-memory host for tests: files in a map keyed by the DOS name, handles
// with their own positions, outputs under temporary names, scripted keys,
// captured console bytes, a call log and faults that strike by file offset
// or by call number. Never linked into the stub.
#include "platform/fake/fake_platform.h"

#include <algorithm>
#include <cstring>

namespace sfx {
namespace {

// The value stays 0 beside the code, and the result counts as failed only when the code is not 0,
// because ok() tests for nothing else. A fault scripted with error 0 therefore reads as a success
// of 0 bytes.
DosResult failure(uint16_t code) {
  DosResult r;
  r.error = code;
  return r;
}

DosResult success(uint32_t value) {
  DosResult r;
  r.value = value;
  return r;
}

// Callers pass OpenFile::path(), so a fault for an output names its final path and not the
// temporary name its bytes are stored under.
bool applies(const FakePlatform::Fault& f, const std::string& name) {
  return f.name.empty() || f.name == name;
}

// Whether the call of that number, covering [pos, pos + count), meets the trigger.
bool strikes(const FakePlatform::Fault& f, uint32_t call, uint64_t pos, uint16_t count) {
  // The counters are incremented before this test, so 1 means the first call. A call fault passes
  // once its number is over, while an offset fault strikes again whenever the range covers it.
  if (f.at_call && *f.at_call == call) return true;
  // The range is half open: with pos 96, a count of 4 covers 96 to 99 and misses a fault at 100,
  // while a count of 5 meets it. A count of 0 meets no offset. The 64-bit pos keeps the sum from
  // wrapping near 4 GiB.
  return f.at_offset && *f.at_offset >= pos && *f.at_offset < pos + count;
}

}  // namespace

FakePlatform::FakePlatform() = default;
FakePlatform::~FakePlatform() = default;

size_t FakePlatform::open_handles() const { return handles_.size(); }

std::optional<std::string> FakePlatform::contents(const std::string& name) const {
  auto it = files.find(name);
  if (it == files.end()) return std::nullopt;
  return std::string(it->second.data.begin(), it->second.data.end());
}

std::string FakePlatform::temporary_name(const std::string& path) {
  // A failed search gives npos, and adding 1 wraps it to 0, so the whole path is then the base
  // name. For OUT\A.TXT the base is 4 and the result is OUT\.A.TXT.~sfx, in the same directory.
  const size_t base = path.find_last_of('\\') + 1;  // 0 when there is no backslash
  return path.substr(0, base) + "." + path.substr(base) + ".~sfx";
}

std::vector<std::string> FakePlatform::temporary_files() const {
  std::vector<std::string> names;
  for (const auto& [name, file] : files)
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".~sfx") == 0) names.push_back(name);
  return names;
}

void FakePlatform::console_out(uint8_t byte) { console.push_back(static_cast<char>(byte)); }

void FakePlatform::console_text(uint8_t byte) {
  console.push_back(static_cast<char>(byte));
  text.push_back(static_cast<char>(byte));
}

int FakePlatform::key_in_echo() {
  if (key_pos_ >= keys.size()) return -1;
  char key = keys[key_pos_++];
  console.push_back(key);
  // The cast keeps keys from 0x80 up positive where char is signed: 0xFF comes back as 255 and
  // cannot be mistaken for the -1 that ends the input.
  return static_cast<uint8_t>(key);
}

uint8_t FakePlatform::major_version() { return version; }

const uint8_t* FakePlatform::command_tail() {
  // Rebuilt only when the text changed, so an earlier pointer stays valid.
  std::vector<uint8_t> want(tail.begin(), tail.end());
  want.push_back(0x0D);
  // A changed tail replaces the buffer, so a pointer handed out before the change must not be used
  // after it.
  if (want != tail_bytes_) tail_bytes_ = std::move(want);
  return tail_bytes_.data();
}

const uint8_t* FakePlatform::environment_block() {
  // No strings, the empty one ending them, count word 1, then the own path.
  std::vector<uint8_t> want = {0, 0, 1, 0};
  want.insert(want.end(), program_path.begin(), program_path.end());
  want.push_back(0);
  if (want != env_bytes_) env_bytes_ = std::move(want);
  return env_bytes_.data();
}

uint16_t FakePlatform::largest_free_block() { return free_paragraphs; }

uint8_t* FakePlatform::allocate(uint16_t paragraphs) {
  allocations.push_back(paragraphs);
  if (paragraphs > free_paragraphs) return nullptr;
  // Nothing gives paragraphs back, so each grant lowers what largest_free_block reports next. A
  // refused request leaves the figure as it was.
  free_paragraphs = static_cast<uint16_t>(free_paragraphs - paragraphs);
  // 15 bytes of slack so the block can start on a 16-byte boundary.
  size_t size = static_cast<size_t>(paragraphs) * 16 + 15;
  // The block lives until the host is destroyed. Growth of blocks_ moves only the owning pointers,
  // not the arrays, so addresses handed out earlier stay valid.
  blocks_.push_back(std::make_unique<uint8_t[]>(size));
  uintptr_t p = reinterpret_cast<uintptr_t>(blocks_.back().get());
  // An address ending in 8 moves up by 8. For one already aligned, 16 - 0 is masked back to 0, so
  // the shift is at most the 15 bytes of slack.
  return blocks_.back().get() + ((16 - (p & 15)) & 15);
}

void FakePlatform::resize_own_block(uint16_t paragraphs) { resized_to = paragraphs; }

uint8_t* FakePlatform::working_memory(size_t bytes) {
  working_memory_asked.push_back(bytes);
  if (refuse_working_memory) return nullptr;
  // 63 bytes of slack so the block can start on a 64-byte boundary; zeroed.
  blocks_.push_back(std::make_unique<uint8_t[]>(bytes + 63));
  std::memset(blocks_.back().get(), 0, bytes + 63);
  uintptr_t p = reinterpret_cast<uintptr_t>(blocks_.back().get());
  // The same rounding for 64 bytes: a remainder of 48 moves the pointer up by 16, and a remainder
  // of 0 leaves it alone.
  return blocks_.back().get() + ((64 - (p & 63)) & 63);
}

DosResult FakePlatform::open_read(const char* name) {
  calls.push_back(std::string("open_read ") + name);
  // The scripted fault is looked up before the file, so it also strikes a name that has no entry
  // in files.
  if (auto f = open_faults.find(name); f != open_faults.end()) return failure(f->second);
  auto it = files.find(name);
  if (it == files.end()) return failure(dos_error::file_not_found);
  if (it->second.directory) return failure(dos_error::access_denied);
  // Numbers only count up and are not handed out again after a close, so a stale handle is
  // reported as invalid instead of reaching a newer file.
  Handle h = next_handle_++;
  handles_[h] = OpenFile{name, 0, false, {}};
  return success(h);
}

DosResult FakePlatform::create(const char* name, uint16_t) {
  calls.push_back(std::string("create ") + name);
  if (auto f = create_faults.find(name); f != create_faults.end()) return failure(f->second);
  auto it = files.find(name);
  if (it != files.end() && (it->second.directory || it->second.read_only))
    return failure(dos_error::access_denied);
  const std::string temp = temporary_name(name);
  if (files.count(temp)) return failure(dos_error::access_denied);  // one output per path
  // The entry at the output path itself is not touched here, so an existing file can still be read
  // under its own name while its replacement is written.
  files[temp] = File{};  // the new file, with normal attributes
  Handle h = next_handle_++;
  handles_[h] = OpenFile{temp, 0, true, name};
  return success(h);
}

void FakePlatform::finish_output(Handle handle, bool keep) {
  auto h = handles_.find(handle);
  if (h == handles_.end()) return;
  auto it = files.find(h->second.name);
  if (it != files.end()) {
    // The whole File moves, so a date and time set before the commit arrive with the data.
    // Inserting into a map leaves its iterators valid, so the source entry can still be read here.
    if (keep) files[h->second.output] = std::move(it->second);
    files.erase(h->second.name);
  }
  // The handle goes last because the names used above are stored in its entry.
  handles_.erase(h);
}

DosResult FakePlatform::commit(Handle handle) {
  auto h = handles_.find(handle);
  // A handle from open_read has no output path; it is refused here and stays open.
  if (h == handles_.end() || h->second.output.empty()) {
    calls.push_back("commit");
    return failure(dos_error::invalid_handle);
  }
  const std::string output = h->second.output;
  calls.push_back("commit " + output);
  if (auto f = commit_faults.find(output); f != commit_faults.end()) {
    // The handle is closed and the temporary entry erased even on failure, so the caller must not
    // discard the output afterwards. What stood at the path stays.
    finish_output(handle, false);
    return failure(f->second);
  }
  finish_output(handle, true);
  return success(0);
}

void FakePlatform::discard(Handle handle) {
  auto h = handles_.find(handle);
  calls.push_back("discard" + (h == handles_.end() ? std::string() : " " + h->second.output));
  finish_output(handle, false);
}

DosResult FakePlatform::read(Handle handle, uint8_t* buffer, uint16_t count) {
  auto h = handles_.find(handle);
  if (h == handles_.end()) return failure(dos_error::invalid_handle);
  auto it = files.find(h->second.name);
  if (it == files.end()) return failure(dos_error::invalid_handle);
  // Calls refused above for a bad handle are not counted, so they do not shift the number at_call
  // waits for.
  ++read_calls;
  // An offset fault strikes every read that covers it, like a bad sector.
  for (const Fault& f : read_faults)
    if (applies(f, h->second.path()) && strikes(f, read_calls, h->second.position, count))
      return failure(f.error);
  const std::vector<uint8_t>& data = it->second.data;
  uint64_t pos = h->second.position;
  // With 10 bytes of data, a read of 4 at position 8 gives 2, and one at 12 gives 0 with no error.
  // Testing the position first keeps the unsigned subtraction from wrapping.
  uint32_t n =
      pos >= data.size() ? 0 : static_cast<uint32_t>(std::min<uint64_t>(count, data.size() - pos));
  if (n > 0) std::memcpy(buffer, data.data() + pos, n);
  h->second.position = pos + n;
  return success(n);
}

DosResult FakePlatform::write(Handle handle, const uint8_t* buffer, uint16_t count) {
  auto h = handles_.find(handle);
  if (h == handles_.end()) return failure(dos_error::invalid_handle);
  if (!h->second.writable) return failure(dos_error::access_denied);
  auto it = files.find(h->second.name);
  if (it == files.end()) return failure(dos_error::invalid_handle);
  ++write_calls;
  // Logged before the faults are tried, so a write that fails or falls short still shows its full
  // count.
  write_sizes.push_back(count);
  uint64_t pos = h->second.position;
  uint32_t n = count;
  // Offset faults stay too: a full disk refuses every later write reaching that byte.
  for (const Fault& f : write_faults) {
    if (!applies(f, h->second.path()) || !strikes(f, write_calls, pos, count)) continue;
    // A plain fault ends the call with nothing stored and the position unmoved, even if a short
    // write earlier in the list has already lowered n.
    if (!f.short_write) return failure(f.error);
    // Store the bytes in front of the faulting offset (none for a call fault).
    bool by_offset = f.at_offset && *f.at_offset >= pos && *f.at_offset < pos + count;
    // At position 100 with count 50, a fault at offset 120 leaves n at 20; a second one at 110
    // lowers it to 10. The smallest limit wins, and the call still returns success with that
    // number, so the caller has to compare it with the count.
    n = std::min<uint32_t>(n, by_offset ? static_cast<uint32_t>(*f.at_offset - pos) : 0);
  }
  std::vector<uint8_t>& data = it->second.data;
  // After a seek past the end this fills the gap with zeros, even when n is 0. Data behind the
  // written range is kept, since the vector only grows here.
  if (data.size() < pos + n) data.resize(pos + n);
  if (n > 0) std::memcpy(data.data() + pos, buffer, n);
  h->second.position = pos + n;
  return success(n);
}

DosResult FakePlatform::seek_set(Handle handle, uint32_t position) {
  auto h = handles_.find(handle);
  if (h == handles_.end()) return failure(dos_error::invalid_handle);
  // The position is not checked against the file's length: a later read there returns 0 bytes.
  h->second.position = position;
  return success(position);
}

DosResult FakePlatform::seek_forward(Handle handle, uint32_t offset) {
  auto h = handles_.find(handle);
  if (h == handles_.end()) return failure(dos_error::invalid_handle);
  // The sum is taken in 64 bits before the limit applies: 0xFFFFFFF0 plus 0x20 gives 0xFFFFFFFF,
  // where 32 bits would wrap to 0x10.
  h->second.position = std::min<uint64_t>(h->second.position + offset, 0xFFFFFFFFu);
  return success(static_cast<uint32_t>(h->second.position));
}

void FakePlatform::close(Handle handle) {
  auto h = handles_.find(handle);
  if (h == handles_.end()) {
    calls.push_back("close");
    return;
  }
  // An output closed without commit is discarded, as on the real host.
  if (!h->second.output.empty()) return discard(handle);
  calls.push_back("close " + h->second.name);
  handles_.erase(h);
}

bool FakePlatform::file_exists(const char* name, uint16_t) {
  calls.push_back(std::string("file_exists ") + name);
  auto it = files.find(name);
  return it != files.end() && !it->second.directory;
}

bool FakePlatform::same_file(const char* name, uint16_t, Handle handle) {
  calls.push_back(std::string("same_file ") + name);
  auto h = handles_.find(handle);
  // Names are compared byte for byte, case included. An output's handle carries its temporary
  // name, so asking about its final path gives false.
  return h != handles_.end() && h->second.name == name;
}

size_t FakePlatform::existing_name(const char* name, uint16_t, uint8_t* out, size_t capacity) {
  auto it = files.find(name);
  if (it == files.end()) return 0;
  const std::string& kept = it->second.kept_as;
  // A longer name is cut at capacity and no NUL is added, so the caller must go by the returned
  // number. An empty kept_as gives 0, the same answer as for a missing file.
  const size_t n = std::min(kept.size(), capacity);
  std::copy(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(n), out);
  return n;
}

bool FakePlatform::destination_is_device(const char* prefix) {
  // An unset device_prefix matches nothing, not even an empty destination prefix.
  return !device_prefix.empty() && device_prefix == prefix;
}

void FakePlatform::set_file_time(Handle handle, uint16_t date, uint16_t time) {
  auto h = handles_.find(handle);
  calls.push_back("set_file_time" + (h == handles_.end() ? std::string() : " " + h->second.path()));
  if (h == handles_.end()) return;
  // For an output this is the temporary entry, so the time has to be set before commit or discard
  // closes the handle.
  auto it = files.find(h->second.name);
  if (it == files.end()) return;
  it->second.date = date;
  it->second.time = time;
  it->second.time_set = true;
}

}  // namespace sfx
