// Extraction of one member: output path, overwrite question, creation, time
// stamp and clean-up (extract_member), and the driver that runs the member
// step (archive/member_step.h) on the stub's buffers, writes its output and
// draws the ten-cell progress bar (expand_member), under the DecoderCall
// protocol (format/methods.h).
#ifndef SFX_STUB_EXTRACT_H_
#define SFX_STUB_EXTRACT_H_

#include <cstdint>

#include "stub/stub.h"

namespace sfx {

void extract_member(Stub& stub, const char* dest_prefix);
// Lets the outputs whose commit the host left for later take their places
// (Platform::settle) and reports each that cannot: the member's name, ": "
// and the error table's message, or the message alone for the member just
// finished.
void settle_outputs(Stub& stub, bool all);
// 1 on success, 0 on failure (already reported). Does not close out_file.
uint8_t expand_member(Stub& stub);
void show_progress(Stub& stub, uint16_t& cells_drawn, uint16_t width, uint32_t total,
                   uint32_t done);
// True when the driver has a decoder for the method.
bool method_supported(uint8_t method);

}  // namespace sfx

#endif  // SFX_STUB_EXTRACT_H_
