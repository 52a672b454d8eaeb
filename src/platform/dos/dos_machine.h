// The DOS services of the DOS program itself: the machine's INT 21h and far
// copies (start.S), and near addresses as they are in its data segment.
#ifndef SFX_PLATFORM_DOS_DOS_MACHINE_H_
#define SFX_PLATFORM_DOS_DOS_MACHINE_H_

#include <cstdint>

#include "platform/dos/dos_services.h"

extern "C" void sfx_dos_int21(sfx::DosRegs* regs);
extern "C" void sfx_dos_read_far(uint8_t* out, uint32_t segment_offset, uint32_t count);

namespace sfx {

class DosMachine final : public DosServices {
 public:
  void int21(DosRegs& regs) override { sfx_dos_int21(&regs); }
  uint16_t near_address(const void* p) override {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
  }
  uint8_t* data_pointer(uint16_t offset) override {
    return reinterpret_cast<uint8_t*>(uintptr_t{offset});
  }
  void read_far(uint16_t segment, uint16_t offset, uint8_t* out, uint16_t count) override {
    sfx_dos_read_far(out, uint32_t{segment} << 16 | offset, count);
  }
};

}  // namespace sfx

#endif  // SFX_PLATFORM_DOS_DOS_MACHINE_H_
