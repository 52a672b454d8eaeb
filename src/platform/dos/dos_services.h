// The DOS services as the DOS host calls them: INT 21h with a set of
// registers in and out, near addresses in the program's data segment, and a
// copy from memory outside it (the program segment prefix,
// the environment block). The DOS program provides them with the machine's
// own interrupt (dos_machine.cc); the host's unit test with a recording.
#ifndef SFX_PLATFORM_DOS_DOS_SERVICES_H_
#define SFX_PLATFORM_DOS_DOS_SERVICES_H_

#include <cstdint>

namespace sfx {

// The registers of one INT 21h call; the call stores every one back, with
// the flags. Laid out as start.S reads and writes them.
struct DosRegs {
  uint16_t ax = 0;
  uint16_t bx = 0;
  uint16_t cx = 0;
  uint16_t dx = 0;
  uint16_t si = 0;
  uint16_t di = 0;
  uint16_t ds = 0;
  uint16_t es = 0;
  uint16_t flags = 0;
  bool carry() const { return (flags & 1) != 0; }
};

class DosServices {
 public:
  virtual void int21(DosRegs& regs) = 0;
  // The offset of p in the data segment, and the pointer of an offset.
  virtual uint16_t near_address(const void* p) = 0;
  virtual uint8_t* data_pointer(uint16_t offset) = 0;
  // Copies count bytes from segment:offset into out.
  virtual void read_far(uint16_t segment, uint16_t offset, uint8_t* out, uint16_t count) = 0;

 protected:
  ~DosServices() = default;
};

}  // namespace sfx

#endif  // SFX_PLATFORM_DOS_DOS_SERVICES_H_
