// SPDX-License-Identifier: MIT
// Creation when memory runs out: the allocator object or the registry's
// storage cannot be had. The library must not let std::bad_alloc escape;
// creation gives null and leaves the registry as it was.
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "basesvc.h"

namespace
{

// Allocations still granted before operator new starts failing; -1 grants
// all of them.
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

// ThreadSanitizer links its own operator new and delete in whole, so there
// they cannot be replaced; the fixture below then skips the tests.
#if defined(__SANITIZE_THREAD__)
#define BS_TEST_REPLACE_NEW 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BS_TEST_REPLACE_NEW 0
#endif
#endif
#ifndef BS_TEST_REPLACE_NEW
#define BS_TEST_REPLACE_NEW 1
#endif

#if BS_TEST_REPLACE_NEW
// Replaces the program's operator new and delete, so the library's object and
// registry allocations can be made to fail. The nothrow and array forms are
// replaced too: sanitizer runtimes provide them without calling the throwing
// form, and would otherwise bring in a second definition of all of them.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    return grant_allocation() ? std::malloc(size == 0 ? 1 : size) : nullptr;
}

void *operator new(std::size_t size)
{
    void *memory = operator new(size, std::nothrow);
    if (memory == nullptr)
        throw std::bad_alloc();
    return memory;
}

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    return operator new(size, std::nothrow);
}

void *operator new[](std::size_t size)
{
    return operator new(size);
}

void operator delete(void *memory) noexcept
{
    std::free(memory);
}

void operator delete(void *memory, std::size_t) noexcept
{
    std::free(memory);
}

void operator delete(void *memory, const std::nothrow_t &) noexcept
{
    std::free(memory);
}

void operator delete[](void *memory) noexcept
{
    std::free(memory);
}

void operator delete[](void *memory, std::size_t) noexcept
{
    std::free(memory);
}

void operator delete[](void *memory, const std::nothrow_t &) noexcept
{
    std::free(memory);
}
#endif

namespace
{

BSAllocator *(*const kCreators[])(const char *, unsigned int) = {BS_New_Normal_Allocator, BS_New_Block_Allocator,
                                                                 BS_New_Block2_Allocator};

// Some tools (valgrind) redirect operator new to their own even when the
// program replaces it, and ThreadSanitizer keeps its own; then no allocation
// can be refused here.
bool refusals_take_effect()
{
    g_allocations_left = 0;
    char *probe = new (std::nothrow) char;
    g_allocations_left = -1;
    delete probe;
    return probe == nullptr;
}

class OutOfMemoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!refusals_take_effect())
            GTEST_SKIP() << "operator new is redirected by the tool running this test";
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
        EXPECT_EQ(create_with_budget(0, create), nullptr);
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
