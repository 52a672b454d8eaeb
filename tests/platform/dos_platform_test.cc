// Tests of the DOS host over a recorded stand-in for INT 21h: the registers
// each operation sets and how it reads the results, for what DOSBox cannot
// show (the time stamp, a refused allocation, DOS 2 and the fallback name,
// a failing rename, error codes such as INT 24h's passing through, Ctrl-C)
// and the start-up's reading of the program segment prefix.
#include "platform/dos/dos_platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "stub/console.h"
#include "stub/stub.h"

namespace sfx {
namespace {

constexpr uint16_t psp = 0x1000;
constexpr uint16_t data_segment = 0x1800;
constexpr uint16_t env_segment = 0x0F00;
constexpr uint16_t heap_begin = 0x1850;  // about where the DOS stub's heap begins
constexpr uint16_t dta_segment = psp;    // DOS's transfer area: PSP:80h
constexpr uint16_t dta_offset = 0x80;

// A recording machine: every INT 21h call is logged as it came in; a handler
// per AH (or AX where set) answers it. Near addresses are tokens that map
// back to the host's pointers; the heap is an arena of 64 KiB.
class RecordedDos final : public DosServices {
 public:
  using Handler = std::function<void(DosRegs&)>;

  RecordedDos() : arena_(0x10000) {
    // The program segment prefix: the top of memory at 2, the environment
    // at 2Ch, the command tail at 80h.
    std::vector<uint8_t>& p = far_[psp];
    p.assign(0x180, 0);  // the PSP and what follows it
    set_top(0xA000);
    p[0x2C] = env_segment & 0xFF;
    p[0x2D] = env_segment >> 8;
    set_tail(" /W OUT");
    set_environment({"PATH=C:\\DOS", "COMSPEC=C:\\COMMAND.COM"}, "C:\\GAMES\\SETUP.EXE");
    on(0x30, [this](DosRegs& r) { r.ax = static_cast<uint16_t>(minor_ << 8 | major_); });
    on(0x4400, [this](DosRegs& r) { r.dx = r.bx == 1 ? stdout_info : stdin_info; });
    on(0x2F, [](DosRegs& r) {
      r.es = dta_segment;
      r.bx = dta_offset;
    });
  }

  void set_top(uint16_t top) {
    far_[psp][2] = top & 0xFF;
    far_[psp][3] = top >> 8;
  }
  void set_tail(const std::string& tail) {
    far_[psp][0x80] = static_cast<uint8_t>(tail.size());
    std::memcpy(&far_[psp][0x81], tail.data(), tail.size());
    far_[psp][0x81 + tail.size()] = 0x0D;
  }
  void set_environment(const std::vector<std::string>& strings, const std::string& path) {
    std::vector<uint8_t>& e = far_[env_segment];
    e.clear();
    for (const std::string& s : strings) {
      e.insert(e.end(), s.begin(), s.end());
      e.push_back(0);
    }
    if (strings.empty()) e.push_back(0);
    e.insert(e.end(), {0, 1, 0});
    e.insert(e.end(), path.begin(), path.end());
    e.push_back(0);
    e.resize(e.size() + 256, 0);
  }

  // AH alone, or a full AX (above 0xFF), picks the handler.
  void on(uint16_t function, Handler h) { handlers_[function] = std::move(h); }
  static void fail_with(DosRegs& r, uint16_t code) {
    r.flags |= 1;
    r.ax = code;
  }

  void int21(DosRegs& r) override {
    calls.push_back(r);
    r.flags = 0;
    auto h = handlers_.find(r.ax);
    if (h == handlers_.end()) h = handlers_.find(r.ax >> 8);
    if (r.ax >> 8 == 0x02) console.push_back(static_cast<char>(r.dx));
    if (h != handlers_.end()) h->second(r);
  }
  uint16_t near_address(const void* p) override {
    pointers_.push_back(p);
    return static_cast<uint16_t>(0x8000 + pointers_.size() - 1);
  }
  uint8_t* data_pointer(uint16_t offset) override { return arena_.data() + offset; }
  void read_far(uint16_t segment, uint16_t offset, uint8_t* out, uint16_t count) override {
    const std::vector<uint8_t>& m = far_[segment];
    for (uint16_t i = 0; i < count; ++i) out[i] = offset + i < m.size() ? m[offset + i] : 0;
  }

  // The text at a near address the host passed.
  std::string text_at(uint16_t near) const {
    return static_cast<const char*>(pointers_.at(near - 0x8000));
  }
  void* pointer_at(uint16_t near) const { return const_cast<void*>(pointers_.at(near - 0x8000)); }
  // The functions called (AX), in order, from call `from` on.
  std::vector<uint16_t> functions(size_t from = 0) const {
    std::vector<uint16_t> f;
    for (size_t i = from; i < calls.size(); ++i)
      if (calls[i].ax >> 8 != 0x02) f.push_back(calls[i].ax);
    return f;
  }

  std::vector<DosRegs> calls;
  std::string console;
  uint8_t major_ = 6;
  uint8_t minor_ = 22;
  uint16_t stdout_info = 0x0002;  // a file (redirected)
  uint16_t stdin_info = 0x0040;   // a file

 private:
  std::vector<uint8_t> arena_;
  std::map<uint16_t, std::vector<uint8_t>> far_;
  std::map<uint16_t, Handler> handlers_;
  std::vector<const void*> pointers_;
};

DosStart start() { return {psp, 0x1010, data_segment, heap_begin, 0}; }

// The command tail up to its CR.
std::string tail_of(DosPlatform& host) {
  const uint8_t* t = host.command_tail();
  std::string s;
  do s += static_cast<char>(*t);
  while (*t++ != 0x0D);
  return s;
}

TEST(DosPlatform, ReadsTheProgramSegmentPrefixAndTheEnvironment) {
  RecordedDos dos;
  DosPlatform host(dos, start());
  EXPECT_EQ(host.major_version(), 6);
  EXPECT_EQ(tail_of(host), " /W OUT\r");
  Stub stub(host);
  parse_command_line(stub);
  EXPECT_EQ(stub.config.overwrite_all, 1);
  EXPECT_STREQ(stub.dest_prefix, "OUT\\");
  EXPECT_STREQ(locate_program_file(stub), "C:\\GAMES\\SETUP.EXE");

  // A tail of 127 characters (more than DOS allows) is cut to 126.
  RecordedDos longer;
  longer.set_tail(std::string(127, 'x'));
  DosPlatform host2(longer, start());
  EXPECT_EQ(tail_of(host2), std::string(126, 'x') + "\r");
}

// Below DOS 3 the environment holds no path: the stub opens the fallback name.
TEST(DosPlatform, Dos2UsesTheFallbackNameAndCreatesWithoutCreateNew) {
  RecordedDos dos;
  dos.major_ = 2;
  dos.minor_ = 11;
  DosPlatform host(dos, start());
  Stub stub(host);
  std::strcpy(stub.config.fallback_name, "SETUP.EXE");
  parse_command_line(stub);
  EXPECT_STREQ(locate_program_file(stub), "SETUP.EXE");

  // create: the name tested (4300h: not found), then the temporary name
  // tested and made with 3Ch, as DOS 2 has no 5Bh.
  dos.on(0x43, [](DosRegs& r) { RecordedDos::fail_with(r, 2); });
  dos.on(0x3C, [](DosRegs& r) { r.ax = 5; });
  const size_t from = dos.calls.size();
  const DosResult made = host.create("A.TXT", 0);
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(made.value, 5u);
  EXPECT_EQ(dos.functions(from), (std::vector<uint16_t>{0x4300, 0x4300, 0x3C00}));
  EXPECT_EQ(dos.text_at(dos.calls.back().dx), "~SFX0000.$$$");
  EXPECT_EQ(dos.calls.back().cx, 0);  // normal attributes
}

// The heap reaches the end of the 64 KiB data segment or of the memory DOS
// gave; the memory plan takes the work area and both buffers from it.
TEST(DosPlatform, TheMemoryPlanComesFromTheDataSegment) {
  struct Case {
    uint16_t top;  // the segment behind the program's memory
    uint16_t largest;
    bool work_area;
    uint16_t in_size, out_size;  // 0: "Insufficient Memory"
  };
  const Case cases[] = {
      {0xA000, (0x10000 - heap_begin) / 16, true, 3072, 9728},
      // 3072 paragraphs: the work area, then 558 left: no buffer of 1024.
      {data_segment + heap_begin / 16 + 3072, 3072, true, 0, 0},
      // Less than the work area.
      {data_segment + heap_begin / 16 + 2000, 2000, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.top);
    RecordedDos dos;
    dos.set_top(c.top);
    DosPlatform host(dos, start());
    EXPECT_EQ(host.largest_free_block(), c.largest);
    Stub stub(host);
    uint8_t* const work = host.allocate(2514);
    ASSERT_EQ(work != nullptr, c.work_area);
    if (!c.work_area) continue;
    const Buffer in = allocate_buffer(stub, 2);
    EXPECT_EQ(in.size, c.in_size);
    if (in.size == 0) {
      EXPECT_EQ(dos.console, "Insufficient Memory\r\n");
      EXPECT_EQ(stub.exit_status, 2);
      continue;
    }
    const Buffer out = allocate_buffer(stub, 1);
    EXPECT_EQ(out.size, c.out_size);
    EXPECT_EQ(in.data, work + 40224);
    EXPECT_EQ(out.data, in.data + in.size);
  }
  // The program's block keeps code and data segment, whatever is asked.
  RecordedDos dos;
  DosPlatform host(dos, start());
  host.resize_own_block(0x400);
  const DosRegs& r = dos.calls.back();
  EXPECT_EQ(r.ax, 0x4A00);
  EXPECT_EQ(r.es, psp);
  EXPECT_EQ(r.bx, data_segment + 0x1000 - psp);
  EXPECT_EQ(host.working_memory(65536), nullptr);
  // The code unpacked above the data segment stays in the block too.
  RecordedDos packed;
  DosPlatform host2(packed, {psp, data_segment + 0x1000, data_segment, heap_begin, 0x900});
  host2.resize_own_block(0x400);
  EXPECT_EQ(packed.calls.back().bx, data_segment + 0x1900 - psp);
}

TEST(DosPlatform, SetsTheTimeStampOnTheOpenOutput) {
  RecordedDos dos;
  DosPlatform host(dos, start());
  host.set_file_time(7, 0x5A21, 0x6B3C);
  const DosRegs& r = dos.calls.back();
  EXPECT_EQ(r.ax, 0x5701);
  EXPECT_EQ(r.bx, 7);
  EXPECT_EQ(r.cx, 0x6B3C);  // time
  EXPECT_EQ(r.dx, 0x5A21);  // date
}

// An output over an old file: attributes read, a temporary name that is
// free (5Bh; 80 means taken), written, closed, the old file deleted and the
// new one renamed into its place, the old hidden attribute carried over.
TEST(DosPlatform, CommitReplacesTheOldFileOnlyWhenTheNewOneIsComplete) {
  RecordedDos dos;
  DosPlatform host(dos, start());
  dos.on(0x4300, [](DosRegs& r) { r.cx = 0x22; });  // archive, hidden
  int tries = 0;
  dos.on(0x5B, [&tries](DosRegs& r) {
    if (tries++ == 0) return RecordedDos::fail_with(r, 80);
    r.ax = 9;
  });
  dos.on(0x40, [](DosRegs& r) { r.ax = r.cx; });
  const DosResult made = host.create("D:\\OUT\\A.TXT", 7);
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(dos.text_at(dos.calls.back().dx), "D:\\OUT\\~SFX0001.$$$");
  const uint8_t data[3] = {1, 2, 3};
  EXPECT_EQ(host.write(9, data, 3).value, 3u);
  EXPECT_EQ(dos.pointer_at(dos.calls.back().dx), data);
  EXPECT_TRUE(host.write(9, data, 0).ok());  // no call: 40h with 0 bytes would cut the file
  EXPECT_EQ(dos.calls.back().ax, 0x4000);
  EXPECT_EQ(dos.calls.back().cx, 3);

  const size_t from = dos.calls.size();
  EXPECT_TRUE(host.commit(9).ok());
  EXPECT_EQ(dos.functions(from), (std::vector<uint16_t>{0x3E00, 0x4300, 0x4100, 0x5600, 0x4301}));
  const DosRegs& del = dos.calls[from + 2];
  EXPECT_EQ(dos.text_at(del.dx), "D:\\OUT\\A.TXT");
  const DosRegs& ren = dos.calls[from + 3];
  EXPECT_EQ(dos.text_at(ren.dx), "D:\\OUT\\~SFX0001.$$$");
  EXPECT_EQ(dos.text_at(ren.di), "D:\\OUT\\A.TXT");
  EXPECT_EQ(ren.es, data_segment);
  EXPECT_EQ(dos.calls.back().cx, 0x22);
  EXPECT_EQ(dos.console, "");
}

// A rename that fails after the old file is gone: the new file keeps its
// temporary name (not deleted), the console says so, and the error comes back.
TEST(DosPlatform, AFailingRenameKeepsTheNewFileUnderItsTemporaryName) {
  RecordedDos dos;
  DosPlatform host(dos, start());
  dos.on(0x5B, [](DosRegs& r) { r.ax = 9; });
  dos.on(0x56, [](DosRegs& r) { RecordedDos::fail_with(r, 5); });
  ASSERT_TRUE(host.create("A.TXT", 0).ok());
  const size_t from = dos.calls.size();
  const DosResult r = host.commit(9);
  EXPECT_EQ(r.error, 5);
  EXPECT_EQ(dos.functions(from), (std::vector<uint16_t>{0x3E00, 0x4300, 0x4100, 0x5600}));
  EXPECT_EQ(dos.text_at(dos.calls[from + 2].dx), "A.TXT");  // the old one, not the new
  EXPECT_EQ(dos.console, "The new file is kept as ~SFX0000.$$$\r\n");
  // Ctrl-C now removes nothing: the output is no longer being written.
  const size_t after = dos.calls.size();
  host.on_break();
  EXPECT_EQ(dos.calls.size(), after);
}

// Refusals and failures: a read-only file or a directory (access denied, no
// temporary file made), a missing directory, and failure codes as DOS gives
// them, such as 83 from a critical error that the INT 24h handler failed.
TEST(DosPlatform, RefusesAndPassesDosErrorCodesThrough) {
  struct Case {
    uint16_t attributes;  // 0xFFFF: 4300h fails with `code`
    uint16_t code;
    uint16_t error;
  };
  for (const Case& c : {Case{0x21, 0, 5}, Case{0x10, 0, 5}, Case{0xFFFF, 3, 3}}) {
    RecordedDos dos;
    DosPlatform host(dos, start());
    dos.on(0x43, [c](DosRegs& r) {
      if (c.attributes == 0xFFFF) return RecordedDos::fail_with(r, c.code);
      r.cx = c.attributes;
    });
    const size_t from = dos.calls.size();
    EXPECT_EQ(host.create("OUT\\A.TXT", 4).error, c.error);
    EXPECT_EQ(dos.functions(from), std::vector<uint16_t>{0x4300});
  }
  RecordedDos dos;
  DosPlatform host(dos, start());
  dos.on(0x3F, [](DosRegs& r) { RecordedDos::fail_with(r, 83); });
  dos.on(0x40, [](DosRegs& r) { RecordedDos::fail_with(r, 83); });
  dos.on(0x3D, [](DosRegs& r) { RecordedDos::fail_with(r, 2); });
  uint8_t buffer[4];
  EXPECT_EQ(host.read(5, buffer, 4).error, 83);
  EXPECT_EQ(host.write(5, buffer, 4).error, 83);
  EXPECT_EQ(host.open_read("X.EXE").error, 2);
  Stub stub(host);
  report_error(stub, 83);
  EXPECT_EQ(dos.console, "Disk Error\r\n");
}

// Ctrl-C while an output is written: the handle closed and the temporary
// file deleted; the output path is never touched.
TEST(DosPlatform, CtrlCRemovesTheUnfinishedTemporaryFile) {
  RecordedDos dos;
  DosPlatform host(dos, start());
  dos.on(0x43, [](DosRegs& r) { RecordedDos::fail_with(r, 2); });
  dos.on(0x5B, [](DosRegs& r) { r.ax = 9; });
  ASSERT_TRUE(host.create("OUT\\A.TXT", 4).ok());
  const size_t from = dos.calls.size();
  host.on_break();
  EXPECT_EQ(dos.functions(from), (std::vector<uint16_t>{0x3E00, 0x4100}));
  EXPECT_EQ(dos.calls[from].bx, 9);
  EXPECT_EQ(dos.text_at(dos.calls.back().dx), "OUT\\~SFX0000.$$$");
}

// The existence test searches with mask 7 into a record of its own and puts
// the caller's transfer address back; a directory found does not count.
TEST(DosPlatform, FileExistsSearchesWithItsOwnTransferArea) {
  for (const uint8_t attribute : {uint8_t{0x21}, uint8_t{0x10}}) {
    RecordedDos dos;
    DosPlatform host(dos, start());
    uint8_t* record = nullptr;
    dos.on(0x1A, [&](DosRegs& r) {
      if (r.ds == data_segment) record = static_cast<uint8_t*>(dos.pointer_at(r.dx));
    });
    dos.on(0x4E, [&](DosRegs&) { record[0x15] = attribute; });
    const size_t from = dos.calls.size();
    EXPECT_EQ(host.file_exists("OUT\\A.TXT", 4), attribute != 0x10);
    EXPECT_EQ(dos.functions(from), (std::vector<uint16_t>{0x2F00, 0x1A00, 0x4E00, 0x1A00}));
    EXPECT_EQ(dos.calls[from + 2].cx, 7);
    EXPECT_EQ(dos.text_at(dos.calls[from + 2].dx), "OUT\\A.TXT");
    EXPECT_EQ(dos.calls.back().ds, dta_segment);
    EXPECT_EQ(dos.calls.back().dx, dta_offset);
  }
}

// Keys: from a redirected file through reads of handle 0 (its end answers
// -1), from the keyboard through 08h; each echoed through 02h. Archive text
// on the console device shows control bytes as '?'; redirected, as they are.
TEST(DosPlatform, KeysAndConsoleText) {
  RecordedDos dos;
  std::string keys = "y";
  dos.on(0x3F, [&](DosRegs& r) {
    EXPECT_EQ(r.bx, 0);
    r.ax = keys.empty() ? 0 : 1;
    if (!keys.empty()) *static_cast<uint8_t*>(dos.pointer_at(r.dx)) = keys[0];
    keys.clear();
  });
  DosPlatform host(dos, start());
  EXPECT_EQ(host.key_in_echo(), 'y');
  EXPECT_EQ(host.key_in_echo(), -1);
  host.console_text(0x1B);
  host.console_text(0xDB);
  EXPECT_EQ(dos.console, "y\x1B\xDB");

  RecordedDos keyboard;
  keyboard.stdin_info = 0x81;   // the console device
  keyboard.stdout_info = 0x82;  // the console device
  keyboard.on(0x08, [](DosRegs& r) { r.ax = 'n'; });
  DosPlatform host2(keyboard, start());
  EXPECT_EQ(host2.key_in_echo(), 'n');
  for (const uint8_t b :
       {uint8_t{0x1B}, uint8_t{0x07}, uint8_t{'\r'}, uint8_t{0x7F}, uint8_t{0x82}})
    host2.console_text(b);
  EXPECT_EQ(keyboard.console, "n??\r?\x82");
}

TEST(DosPlatform, SeeksForwardSaturatedAndSetsAbsolutely) {
  RecordedDos dos;
  dos.on(0x4201, [](DosRegs& r) {
    r.dx = 0xFFFF;
    r.ax = 0xFFF0;
  });
  dos.on(0x4200, [](DosRegs& r) {
    r.ax = r.dx;
    r.dx = r.cx;
  });
  DosPlatform host(dos, start());
  EXPECT_EQ(host.seek_forward(3, 0).value, 0xFFFFFFF0u);
  EXPECT_EQ(host.seek_forward(3, 0x100).value, 0xFFFFFFFFu);
  EXPECT_EQ(dos.calls.back().cx, 0xFFFF);
  EXPECT_EQ(dos.calls.back().dx, 0xFFFF);
  EXPECT_EQ(host.seek_set(3, 0x12345678).value, 0x12345678u);
  EXPECT_EQ(dos.calls.back().bx, 3);
}

// The program's own file, by true name (60h), is never an output.
TEST(DosPlatform, SameFileComparesTrueNames) {
  RecordedDos dos;
  dos.on(0x60, [&](DosRegs& r) {
    std::string name = dos.text_at(r.si);
    if (name == "SETUP.EXE" || name == "..\\GAMES\\SETUP.EXE") name = "C:\\GAMES\\SETUP.EXE";
    std::strcpy(static_cast<char*>(dos.pointer_at(r.di)), name.c_str());
  });
  dos.on(0x3D, [](DosRegs& r) { r.ax = 5; });
  DosPlatform host(dos, start());
  ASSERT_TRUE(host.open_read("C:\\GAMES\\SETUP.EXE").ok());
  EXPECT_TRUE(host.same_file("SETUP.EXE", 0, 5));
  EXPECT_TRUE(host.same_file("..\\GAMES\\SETUP.EXE", 9, 5));
  EXPECT_FALSE(host.same_file("SETUP.BAK", 0, 5));
}

TEST(DosPlatform, DeviceNames) {
  RecordedDos dos;
  DosPlatform host(dos, start());
  struct Case {
    const char* name;
    bool device;
  };
  for (const Case& c :
       {Case{"CON", true}, Case{"con.txt", true}, Case{"AUX", true}, Case{"PRN.X", true},
        Case{"NUL", true}, Case{"CLOCK$", true}, Case{"COM1", true}, Case{"lpt9.doc", true},
        Case{"COM0", false}, Case{"COM10", false}, Case{"CONX", false}, Case{"A.CON", false},
        Case{".CON", false}}) {
    EXPECT_EQ(host.is_device_name(reinterpret_cast<const uint8_t*>(c.name), std::strlen(c.name)),
              c.device)
        << c.name;
  }
}

}  // namespace
}  // namespace sfx
