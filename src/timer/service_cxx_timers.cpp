// SPDX-License-Identifier: MIT
// The anchor of the C++ layer's list of timers holding records of the
// service. The layer is header-only, so each shared object that includes it
// would otherwise keep a list of its own (one built with hidden visibility
// cannot share an inline variable); the library is one per process.
#include "basesvc.h"

void **bs_timer_cxx_timers(void)
{
    static void *first = nullptr;
    return &first;
}
