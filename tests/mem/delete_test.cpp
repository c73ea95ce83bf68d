// SPDX-License-Identifier: MIT
// Deleting an arena allocator gives its mapping back to the system.
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "mem/allocator_fixture.h"

namespace
{

// Reads /proc/self/maps into text, whose storage is reserved beforehand so
// that reading allocates nothing that could land in the range being checked.
bool read_maps(std::string &text)
{
    int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t length = 0;
    text.resize(text.capacity());
    for (;;) {
        if (length == text.size()) {
            close(fd);
            return false;
        }
        ssize_t got = read(fd, &text[length], text.size() - length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        length += static_cast<size_t>(got);
    }
    close(fd);
    text.resize(length);
    return true;
}

// Whether any line "begin-end ..." of the maps text overlaps [begin, end).
bool overlaps_a_mapping(const std::string &maps, uintptr_t begin, uintptr_t end)
{
    size_t line = 0;
    while (line < maps.size()) {
        size_t next = maps.find('\n', line);
        if (next == std::string::npos)
            next = maps.size();
        const char *text = maps.c_str() + line;
        char *dash = nullptr;
        uintptr_t map_begin = std::strtoull(text, &dash, 16);
        uintptr_t map_end = std::strtoull(dash + 1, nullptr, 16);
        if (map_begin < end && begin < map_end)
            return true;
        line = next + 1;
    }
    return false;
}

using DeleteTest = bs_test::AllocatorTest;

TEST_F(DeleteTest, ArenaMappingIsGoneAfterDeletion)
{
    std::string maps;
    maps.reserve(1 << 20);
    BSAllocator *a = BS_New_Block_Allocator("unmapped", 256 * 1024);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(BS_Malloc(a, 1000), nullptr);
    uintptr_t begin = reinterpret_cast<uintptr_t>(a->base);
    uintptr_t end = begin + a->length;

    ASSERT_TRUE(read_maps(maps));
    ASSERT_TRUE(overlaps_a_mapping(maps, begin, end)) << "the check cannot see the live arena";
    BS_Delete_Allocator(a);
    ASSERT_TRUE(read_maps(maps));
    EXPECT_FALSE(overlaps_a_mapping(maps, begin, end));
}

} // namespace
