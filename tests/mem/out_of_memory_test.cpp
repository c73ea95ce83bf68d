// SPDX-License-Identifier: MIT
// Creation when memory runs out: the allocator object or the registry's
// storage cannot be had. Creation gives null and leaves the registry as it
// was.
#include <cstddef>
#include <cstdlib>

#include <gtest/gtest.h>

#include "basesvc.h"
#include "support/open_descriptors.h"

namespace
{

// Allocations still granted before malloc and realloc start failing; -1
// grants all of them.
int g_allocations_left = -1;

[[maybe_unused]] bool grant_allocation()
{
    if (g_allocations_left == 0)
        return false;
    if (g_allocations_left > 0)
        --g_allocations_left;
    return true;
}

// Sets the budget for one creation and lifts it again afterwards.
BSAllocator *create_with_budget(int allocations, BSAllocator *(*create)(const char *, unsigned int))
{
    g_allocations_left = allocations;
    BSAllocator *allocator = create("budget", 4096);
    g_allocations_left = -1;
    return allocator;
}

} // namespace

// The sanitizers' runtimes define malloc and realloc themselves, so there
// they cannot be replaced; the fixture below then skips the tests.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define BS_TEST_REPLACE_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define BS_TEST_REPLACE_MALLOC 0
#endif
#endif
#ifndef BS_TEST_REPLACE_MALLOC
#define BS_TEST_REPLACE_MALLOC 1
#endif

#if BS_TEST_REPLACE_MALLOC
// Replaces the program's malloc and realloc, which the library allocates
// its objects and the registry's storage with, so those can be made to fail;
// and calloc, into which an optimising compiler turns a malloc whose block
// is then zeroed (a value-initialised object). Granted calls go to glibc's
// own entries: the blocks stay the C library's, for its free.
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);

void *malloc(size_t size)
{
    return grant_allocation() ? __libc_malloc(size) : nullptr;
}

void *calloc(size_t count, size_t size)
{
    return grant_allocation() ? __libc_calloc(count, size) : nullptr;
}

void *realloc(void *block, size_t size)
{
    return grant_allocation() ? __libc_realloc(block, size) : nullptr;
}
}
#endif

namespace
{

BSAllocator *(*const kCreators[])(const char *, unsigned int) = {BS_New_Normal_Allocator, BS_New_Block_Allocator,
                                                                 BS_New_Block2_Allocator};

// Some tools (valgrind) redirect malloc to their own even when the program
// replaces it, and the sanitizers keep their own; then no allocation can be
// refused here. The call goes through a volatile pointer, which the compiler
// cannot see through to drop a malloc whose block is only freed.
bool refusals_take_effect()
{
    void *(*volatile allocate)(size_t) = malloc;
    g_allocations_left = 0;
    void *probe = allocate(1);
    g_allocations_left = -1;
    free(probe);
    return probe == nullptr;
}

class OutOfMemoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!refusals_take_effect())
            GTEST_SKIP() << "malloc is redirected by the tool running this test";
    }
};

TEST_F(OutOfMemoryTest, NoObjectGivesNullAndAnUnchangedRegistry)
{
    for (auto create : kCreators) {
        // Make room in the registry so only the object allocation can fail.
        std::vector<BSAllocator *> made;
        while (gg_allocator_set.size() == gg_allocator_set.capacity())
            made.push_back(BS_New_Normal_Allocator("room", 0));
        std::vector<void *> before = gg_allocator_set;
        // An arena is mapped before its object is allocated: a failed
        // creation unmaps it again.
        const long long mapped = bs_test::mapped_bytes();
        EXPECT_EQ(create_with_budget(0, create), nullptr);
        EXPECT_EQ(bs_test::mapped_bytes(), mapped);
        EXPECT_EQ(gg_allocator_set, before);
        for (BSAllocator *allocator : made)
            BS_Delete_Allocator(allocator);
    }
}

TEST_F(OutOfMemoryTest, FullRegistryThatCannotGrowGivesNull)
{
    for (auto create : kCreators) {
        // Fill the registry to its capacity with null slots.
        while (gg_allocator_set.size() < gg_allocator_set.capacity())
            BS_Delete_Allocator(BS_New_Normal_Allocator("fill", 0));
        std::vector<void *> before = gg_allocator_set;
        size_t capacity = gg_allocator_set.capacity();
        int live = BS_Allocator_Stat_Num();
        // One allocation for the object, none for the registry's growth. The
        // object must then be released again: leak checkers see it if not.
        EXPECT_EQ(create_with_budget(1, create), nullptr);
        EXPECT_EQ(gg_allocator_set, before);
        EXPECT_EQ(gg_allocator_set.capacity(), capacity);
        EXPECT_EQ(BS_Allocator_Stat_Num(), live);
    }
}

TEST_F(OutOfMemoryTest, CreationWorksAgainOnceMemoryIsBack)
{
    ASSERT_EQ(create_with_budget(0, BS_New_Block_Allocator), nullptr);
    BSAllocator *a = BS_New_Block_Allocator("back", 64);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(BS_Malloc(a, 8), nullptr);
    EXPECT_EQ(gg_allocator_set.back(), a);
    BS_Delete_Allocator(a);
}

} // namespace
