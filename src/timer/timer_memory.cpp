// SPDX-License-Identifier: MIT
#include <cstdlib>

#include "timer/timer_memory.h"

// Constant-initialised, so both pointers are set before any dynamic initialiser runs.
bs_internal::timer_memory bs_internal::g_timer_memory = {realloc, free};
