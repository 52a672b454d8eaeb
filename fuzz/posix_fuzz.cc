// Fuzz target for extraction through the POSIX host onto a real disk: the
// input is an archive, appended to a small fake program file in a fresh
// directory under $TMPDIR (else /tmp), and extracted with "/W dest" from
// that directory. Beside dest lies a sentinel file; inside dest a symbolic
// link named like a member (LINK.TXT) points at the sentinel, another (UP)
// at the temporary directory; SELF.EXE is a hard link to the program file
// and PIPE a FIFO. The run fails if the
// sentinel or the program file changes, if anything appears in the temporary
// directory besides dest, or if anything in dest is not a plain file or one
// of the entries planted there, or if a member is committed with more bytes
// written than its header's osize. A write into the FIFO would block:
// libFuzzer reports it as a timeout.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "codecs/variant_forcing.h"
#include "platform/posix/posix_platform.h"
#include "stub/stub.h"

namespace {

constexpr uint32_t program_stub_size = 64;
const char sentinel_text[] = "sentinel: must never change\n";

[[noreturn]] void fail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "posix fuzz: %s %s\n", what, detail.c_str());
  std::abort();
}

void write_file(const std::string& path, const void* data, size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size) || close(fd) != 0)
    fail("cannot write", path);
}

std::string read_file(const std::string& path) {
  std::string s;
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return "<missing>";
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  close(fd);
  return s;
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> v;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) fail("cannot list", dir);
  while (dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      v.emplace_back(e->d_name);
  closedir(d);
  return v;
}

// The host with its own path pointing at the temporary program file; it
// counts the bytes stored into each output and checks, at its commit, that
// they are no more than the osize of the header being extracted.
class TempProgramHost : public sfx::PosixPlatform {
 public:
  TempProgramHost(int argc, char** argv, const std::string& program) : PosixPlatform(argc, argv) {
    env_.assign({0, 0, 1, 0});
    env_.insert(env_.end(), program.begin(), program.end());
    env_.push_back(0);
  }
  const uint8_t* environment_block() override { return env_.data(); }

  const sfx::Stub* stub = nullptr;

  sfx::DosResult create(const char* name, uint16_t name_at) override {
    const sfx::DosResult r = PosixPlatform::create(name, name_at);
    if (r.ok()) written_[static_cast<sfx::Handle>(r.value)] = 0;
    return r;
  }
  sfx::DosResult write(sfx::Handle handle, const uint8_t* buffer, uint16_t count) override {
    const sfx::DosResult r = PosixPlatform::write(handle, buffer, count);
    if (r.ok()) written_[handle] += r.value;
    return r;
  }
  sfx::DosResult commit(sfx::Handle handle) override {
    const uint32_t osize = stub->current_header.osize();
    if (written_[handle] > osize)
      fail("a finished member is longer than its osize:",
           std::to_string(written_[handle]) + " > " + std::to_string(osize));
    written_.erase(handle);
    return PosixPlatform::commit(handle);
  }
  void discard(sfx::Handle handle) override {
    written_.erase(handle);
    PosixPlatform::discard(handle);
  }

 private:
  std::vector<uint8_t> env_;
  std::map<sfx::Handle, uint64_t> written_;
};

}  // namespace

// SFX_CRC16=table|clmul|vclmul|pmull runs the target with that CRC-16
// variant, and SFX_M10_SCAN=scalar|avx2 with that method 10 scan, as they
// run the test build of the stub (codecs/variant_forcing.h).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sfx::force_variants_from_environment();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/sfxfuzz.XXXXXX";
  const char* base = mkdtemp(tmpl.data());
  if (base == nullptr) fail("mkdtemp", tmpl);
  const std::string dir = base, dest = dir + "/dest", sentinel = dir + "/sentinel",
                    program = dir + "/SFX.EXE";
  std::vector<uint8_t> image(program_stub_size, 0x4D);
  image.insert(image.end(), data, data + size);
  write_file(program, image.data(), image.size());
  write_file(sentinel, sentinel_text, sizeof sentinel_text - 1);
  if (mkdir(dest.c_str(), 0755) != 0) fail("mkdir", dest);
  if (symlink(sentinel.c_str(), (dest + "/LINK.TXT").c_str()) != 0) fail("symlink");
  if (symlink(dir.c_str(), (dest + "/UP").c_str()) != 0) fail("symlink");
  if (link(program.c_str(), (dest + "/SELF.EXE").c_str()) != 0) fail("link");
  if (mkfifo((dest + "/PIPE").c_str(), 0644) != 0) fail("mkfifo");

  // The run's current directory is the temporary one, so a file created
  // outside dest shows there; the stub's console goes to /dev/null.
  const int saved_cwd = open(".", O_RDONLY | O_DIRECTORY);
  if (saved_cwd < 0 || chdir(dir.c_str()) != 0) fail("chdir", dir);
  std::fflush(stdout);
  const int saved_stdout = dup(1);
  const int null_fd = open("/dev/null", O_WRONLY);
  dup2(null_fd, 1);
  close(null_fd);
  uint8_t status;
  {
    std::string arg0 = "sfx", arg1 = "/W", arg2 = "dest";
    char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
    TempProgramHost host(3, argv, program);
    sfx::Stub stub(host);
    host.stub = &stub;
    stub.config.archive_offset = program_stub_size;
    std::strcpy(stub.config.fallback_name, "SFX.EXE");
    status = sfx::stub_entry(stub);
    // The stub leaves its two read handles to the process's end.
    if (stub.record_stream != sfx::invalid_handle) host.close(stub.record_stream);
    if (stub.member_stream != sfx::invalid_handle) host.close(stub.member_stream);
  }
  dup2(saved_stdout, 1);
  close(saved_stdout);
  if (fchdir(saved_cwd) != 0) fail("fchdir");
  close(saved_cwd);

  if (status != 0 && status != 1 && status != 2 && status != 7)
    fail("exit status", std::to_string(status));
  if (read_file(sentinel) != sentinel_text) fail("the sentinel changed");
  if (read_file(program) != std::string(image.begin(), image.end()))
    fail("the program file changed");
  for (const std::string& e : entries(dir))
    if (e != "dest" && e != "sentinel" && e != "SFX.EXE")
      fail("created outside the destination:", e);
  for (const std::string& e : entries(dest)) {
    struct stat st;
    const std::string path = dest + "/" + e;
    if (lstat(path.c_str(), &st) != 0) fail("lstat", path);
    const bool planted = (S_ISLNK(st.st_mode) && (e == "LINK.TXT" || e == "UP")) ||
                         (S_ISFIFO(st.st_mode) && e == "PIPE");
    if (!S_ISREG(st.st_mode) && !planted) fail("not a plain file in the destination:", e);
    unlink(path.c_str());
  }
  rmdir(dest.c_str());
  unlink(sentinel.c_str());
  unlink(program.c_str());
  if (rmdir(dir.c_str()) != 0) fail("the temporary directory is not empty", dir);
  return 0;
}
