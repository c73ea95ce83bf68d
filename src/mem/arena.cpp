// SPDX-License-Identifier: MIT
#include "mem/arena.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>

namespace bs_internal
{

void *arena_map(uint32_t length)
{
    void *mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        // Saved before perror, whose own output may change errno; the exit status has to be the
        // mapping's error, for example 12 (ENOMEM) on Linux.
        int error = errno;
        perror("bs_mem:: mmap failure,");
        exit(error);
    }
    return mapping;
}

void arena_unmap(void *base, uint32_t length)
{
    munmap(base, length);
}

} // namespace bs_internal
