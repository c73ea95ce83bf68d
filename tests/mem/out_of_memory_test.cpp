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

bool grant_allocation()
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

// Replaces the program's operator new and delete, so the library's object and
// registry allocations can be made to fail. The nothrow form is replaced too:
// sanitizer runtimes provide it without calling the throwing form.
void *operator new(std::size_t size)
{
    void *memory = grant_allocation() ? std::malloc(size == 0 ? 1 : size) : nullptr;
    if (memory == nullptr)
        throw std::bad_alloc();
    return memory;
}

void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    return grant_allocation() ? std::malloc(size == 0 ? 1 : size) : nullptr;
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

namespace
{

BSAllocator *(*const kCreators[])(const char *, unsigned int) = {BS_New_Normal_Allocator, BS_New_Block_Allocator,
                                                                 BS_New_Block2_Allocator};

TEST(OutOfMemoryTest, NoObjectGivesNullAndAnUnchangedRegistry)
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

TEST(OutOfMemoryTest, FullRegistryThatCannotGrowGivesNull)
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

TEST(OutOfMemoryTest, CreationWorksAgainOnceMemoryIsBack)
{
    ASSERT_EQ(create_with_budget(0, BS_New_Block_Allocator), nullptr);
    BSAllocator *a = BS_New_Block_Allocator("back", 64);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(BS_Malloc(a, 8), nullptr);
    EXPECT_EQ(gg_allocator_set.back(), a);
    BS_Delete_Allocator(a);
}

} // namespace
