// Console messages, the exit status, the error table and the shared handling
// of open and create outcomes. Every message the stub shows passes here.
#ifndef SFX_STUB_CONSOLE_H_
#define SFX_STUB_CONSOLE_H_

#include <cstddef>
#include <cstdint>

#include "stub/stub.h"

namespace sfx {

void print_string(Stub& stub, const char* text);
// The text, then CR LF.
void print_line(Stub& stub, const char* text);
// Writes value in decimal, NUL-terminated, into at least 11 bytes.
void format_decimal(uint32_t value, char* buffer);
void print_decimal(Stub& stub, uint32_t value);

// Raises exit_status to level if it is lower (1 a member not extracted, 2 memory).
void raise_exit_status(Stub& stub, uint8_t level);
// exit_status 7 and the error table's message for the code, as a line.
void report_error(Stub& stub, uint16_t code);
// "Insufficient Memory" as a line; exit_status at least 2.
void report_no_memory(Stub& stub);

// The handle, or invalid_handle after the failure is reported: "Could not
// open " and the name for codes 1 to 5 (exit_status at least 1), the error
// table otherwise. The name's bytes from name_at on are archive text (a
// member's name).
Handle check_open_result(Stub& stub, DosResult outcome, const char* name, size_t name_at);
Handle open_read(Stub& stub, const char* name);
// Starts the output for the path, whose member name begins at name_at.
Handle create_file(Stub& stub, const char* name, uint16_t name_at);
// Archive text to the console: each byte through the platform's console_text.
void print_text(Stub& stub, const uint8_t* text, size_t length);

// " [Y/N]:", keys until one of YyNn (end of input answers no), line end.
bool ask_yes_no(Stub& stub);

}  // namespace sfx

#endif  // SFX_STUB_CONSOLE_H_
