// Placeholder until the fake host lands.
#include "platform/fake_platform.h"
