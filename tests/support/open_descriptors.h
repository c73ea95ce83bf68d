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

// The process's mappings; -1 when /proc cannot be read.
inline int mapping_count()
{
    FILE *maps = fopen("/proc/self/maps", "re");
    if (maps == nullptr)
        return -1;
    int count = 0;
    for (int c = fgetc(maps); c != EOF; c = fgetc(maps))
        count += c == '\n';
    fclose(maps);
    return count;
}

} // namespace bs_test

#endif
