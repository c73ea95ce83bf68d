// SPDX-License-Identifier: MIT
// What a case leaves open that LeakSanitizer cannot see: descriptors and
// mappings. A case counts both before and after the calls it checks.
#ifndef BASESVC_TESTS_SUPPORT_OPEN_DESCRIPTORS_H
#define BASESVC_TESTS_SUPPORT_OPEN_DESCRIPTORS_H

#include <cstdio>
#include <dirent.h>

namespace bs_test
{

// The process's open descriptors, the one that lists them left out; -1 when
// /proc cannot be read.
inline int open_descriptor_count()
{
    DIR *dir = opendir("/proc/self/fd");
    if (dir == nullptr)
        return -1;
    int count = 0;
    while (const dirent *entry = readdir(dir))
        count += entry->d_name[0] != '.';
    closedir(dir);
    return count - 1;
}

// Bytes of the process's address space that are mapped; -1 when /proc
// cannot be read. Sizes, not a count of mappings: the kernel merges a new
// anonymous mapping into a neighbour of the same kind.
inline long long mapped_bytes()
{
    FILE *maps = fopen("/proc/self/maps", "re");
    if (maps == nullptr)
        return -1;
    long long bytes = 0;
    char line[512];
    while (fgets(line, sizeof line, maps) != nullptr) {
        unsigned long long start = 0;
        unsigned long long end = 0;
        if (sscanf(line, "%llx-%llx", &start, &end) == 2)
            bytes += static_cast<long long>(end - start);
    }
    fclose(maps);
    return bytes;
}

} // namespace bs_test

#endif
