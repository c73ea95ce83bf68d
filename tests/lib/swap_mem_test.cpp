// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "basesvc.h"
#include "support/child_process.h"

namespace
{

// Guard bytes around both blocks show any byte written outside them.
constexpr size_t kGuard = 32;
constexpr unsigned char kGuardByte = 0xA5;

struct SwapCase {
    unsigned int len;
    size_t lhs_offset;
    size_t rhs_offset;
};

// Exchanges two blocks of one buffer (filled with distinct bytes) and checks
// the result against the same exchange made byte by byte.
void check_swap(const SwapCase &c)
{
    const size_t size = c.rhs_offset + c.len + kGuard;
    std::vector<unsigned char> buffer(size, kGuardByte);
    for (size_t at = c.lhs_offset; at < c.lhs_offset + c.len; ++at)
        buffer[at] = static_cast<unsigned char>(at * 7 + 1);
    for (size_t at = c.rhs_offset; at < c.rhs_offset + c.len; ++at)
        buffer[at] = static_cast<unsigned char>(at * 13 + 2);
    std::vector<unsigned char> expected = buffer;
    std::swap_ranges(expected.begin() + c.lhs_offset, expected.begin() + c.lhs_offset + c.len,
                     expected.begin() + c.rhs_offset);

    Lib_swapMem(&buffer[c.lhs_offset], &buffer[c.rhs_offset], c.len);
    EXPECT_EQ(buffer, expected) << "len " << c.len << " at offsets " << c.lhs_offset << " and " << c.rhs_offset;
}

TEST(SwapMem, WordSizedAndOddSizesAtEveryAlignment)
{
    for (unsigned int len = 1; len <= 40; ++len) {
        for (size_t lhs_offset = kGuard; lhs_offset < kGuard + 8; ++lhs_offset) {
            for (size_t gap = 0; gap < 8; ++gap)
                check_swap({len, lhs_offset, lhs_offset + len + gap});
        }
    }
}

TEST(SwapMem, BlocksAroundTheChunkSize)
{
    // 600 bytes go through the buffer as 256 + 256 + 88.
    for (unsigned int len : {255u, 256u, 257u, 300u, 511u, 512u, 513u, 600u, 1000u, 4099u}) {
        check_swap({len, kGuard, kGuard + len});
        check_swap({len, kGuard + 3, kGuard + len + 9});
    }
}

TEST(SwapMem, RhsBeforeLhs)
{
    std::vector<unsigned char> buffer(2 * 600);
    std::iota(buffer.begin(), buffer.end(), 0);
    const std::vector<unsigned char> original = buffer;
    Lib_swapMem(&buffer[600], &buffer[0], 600);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 600, original.begin() + 600));
    EXPECT_TRUE(std::equal(buffer.begin() + 600, buffer.end(), original.begin()));
}

// Identical blocks and empty blocks must not be written at all: the call is
// made on read-only memory in a child, where any store would be a fault.
TEST(SwapMem, IdenticalOrEmptyBlocksAreNotTouched)
{
    const long page = sysconf(_SC_PAGESIZE);
    void *mapping = mmap(nullptr, 2 * page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    unsigned char *first = static_cast<unsigned char *>(mapping);
    unsigned char *second = first + page;
    const bs_test::ChildEnd end = bs_test::run_in_child([&] {
        for (unsigned int len : {1u, 2u, 4u, 8u, 16u, 24u, 256u, 600u})
            Lib_swapMem(first + 3, first + 3, len);
        Lib_swapMem(first, second, 0);
        Lib_swapMem(first + 1, second + 5, 0);
        return 0;
    });
    EXPECT_TRUE(end.exited && end.status == 0) << "ended by signal " << end.signal;
    munmap(mapping, 2 * page);
}

} // namespace
