// SPDX-License-Identifier: MIT
// The cheapest function a shared library can export: it does nothing. Timing
// calls to it shows what any exported call costs before its body runs, the
// floor under every wrapper this library puts in front of a system call.
#include "floor.h"

int bench_call_floor(void *unused)
{
    (void)unused;
    return 0;
}
