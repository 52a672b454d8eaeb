// Console output primitives, the exit status rules, the error table, the
// outcome handling shared by open and create, and the readers' reports. A
// failing routine prints its message here, at the point of failure, and
// returns plain failure.
#include "stub/console.h"

#include "stub/extract.h"

#include <cstring>

namespace sfx {
namespace {

// Each entry: a code byte, then its message. Code 0 ends the table and is
// the default.
struct ErrorEntry {
  uint8_t code;
  const char* message;
};
constexpr ErrorEntry error_table[] = {
    {dos_error::invalid_drive, "Invalid drive"},
    {dos_error::disk_read_error, "Disk read error"},
    {dos_error::disk_full, "Disk full or write error"},
    {0, "Disk Error"},
};

}  // namespace

void print_string(Stub& stub, const char* text) {
  for (const char* p = text; *p != '\0'; ++p) stub.platform.console_out(static_cast<uint8_t>(*p));
}

void print_line(Stub& stub, const char* text) {
  print_string(stub, text);
  stub.platform.console_out('\r');
  stub.platform.console_out('\n');
}

void format_decimal(uint32_t value, char* buffer) {
  char* p = buffer;
  do {
    *p++ = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  *p = '\0';
  for (char* q = buffer; q < --p; ++q) {
    const char t = *q;
    *q = *p;
    *p = t;
  }
}

void print_decimal(Stub& stub, uint32_t value) {
  char digits[11];
  format_decimal(value, digits);
  print_string(stub, digits);
}

void raise_exit_status(Stub& stub, uint8_t level) {
  if (stub.exit_status < level) stub.exit_status = level;
}

void report_error(Stub& stub, uint16_t code) {
  stub.exit_status = 7;
  const uint8_t low = static_cast<uint8_t>(code);
  for (const ErrorEntry& entry : error_table) {
    if (entry.code == low || entry.code == 0) {
      print_line(stub, entry.message);
      return;
    }
  }
}

void report_no_memory(Stub& stub) {
  print_line(stub, "Insufficient Memory");
  raise_exit_status(stub, 2);
}

void print_text(Stub& stub, const uint8_t* text, size_t length) {
  for (size_t i = 0; i < length; ++i) stub.platform.console_text(text[i]);
}

Handle check_open_result(Stub& stub, DosResult outcome, const char* name, size_t name_at) {
  if (outcome.ok()) return static_cast<Handle>(outcome.value);
  if (outcome.error < 6) {
    print_string(stub, "Could not open ");
    const size_t length = std::strlen(name);
    if (name_at > length) name_at = length;
    for (size_t i = 0; i < name_at; ++i) stub.platform.console_out(static_cast<uint8_t>(name[i]));
    print_text(stub, reinterpret_cast<const uint8_t*>(name) + name_at, length - name_at);
    print_line(stub, "");
    // Nothing was extracted from that file, or into it.
    raise_exit_status(stub, 1);
  } else {
    report_error(stub, outcome.error);
  }
  return invalid_handle;
}

Handle open_read(Stub& stub, const char* name) {
  return check_open_result(stub, stub.platform.open_read(name), name, std::strlen(name));
}

Handle create_file(Stub& stub, const char* name, uint16_t name_at) {
  for (bool again = false;; again = true) {
    const DosResult made = stub.platform.create(name, name_at);
    if (made.error != dos_error::too_many_open_files || again)
      return check_open_result(stub, made, name, name_at);
    // The files waiting for their renames may hold the handles: they take
    // their places, and the file is made once more.
    settle_outputs(stub, true);
  }
}

// The readers' reports. Damage among the member headers can hide members, so
// in the member loop it counts against the run; in the records behind the
// end marker (comments, often padding in old archives) it does not.
void Stub::bad_header() {
  print_line(*this, "Warning!  Encountered bad archive header!");
  if (reading_member_header) raise_exit_status(*this, 1);
}

void Stub::skipped(uint32_t count) {
  print_string(*this, "Skipped ");
  print_decimal(*this, count);
  print_line(*this, " bytes.");
}

void Stub::read_error(uint16_t code) { report_error(*this, code); }

// A comment piece is archive text, shown up to its first NUL: the rest of
// that piece stays hidden, as the console shows NUL-ended strings.
void Stub::comment_text(const uint8_t* text, uint16_t count) {
  for (uint16_t i = 0; i < count && text[i] != 0; ++i) platform.console_text(text[i]);
}

void Stub::comment_end() { print_line(*this, ""); }

bool ask_yes_no(Stub& stub) {
  print_string(stub, " [Y/N]:");
  bool yes = false;
  for (;;) {
    const int key = stub.platform.key_in_echo();
    if (key < 0) {
      // The input ended: no, shown as if typed, and the status says that
      // nobody answered.
      stub.platform.console_out('N');
      raise_exit_status(stub, 1);
      break;
    }
    if (key == 'N' || key == 'n') break;
    if (key == 'Y' || key == 'y') {
      yes = true;
      break;
    }
  }
  print_line(stub, "");
  return yes;
}

}  // namespace sfx
