// SPDX-License-Identifier: MIT
#ifndef BASESVC_TIMER_TIMER_MEMORY_H
#define BASESVC_TIMER_TIMER_MEMORY_H

#include <cstddef>

namespace bs_internal
{
// Every block the timer service allocates (timer records and the heap's slot
// array) goes through these two functions, realloc and free by default.
// Tests replace them to make an allocation fail or to count live blocks.
struct timer_memory {
    void *(*reallocate)(void *block, size_t size);
    void (*release)(void *block);
};

extern timer_memory g_timer_memory;
} // namespace bs_internal

#endif
