// Compiles when g++ can build the DOS stub: real-mode code with the
// headers of a 32-bit target.
#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(sizeof(void*) == 4);
