// Placeholder until the POSIX host lands.
#include "platform/posix_platform.h"
