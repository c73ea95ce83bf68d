// SPDX-License-Identifier: MIT
// Shared by the allocator tests: a fixture that deletes every allocator a
// test made, so each test starts with the registry's live set as it found
// it, and the arithmetic every arena check needs.
#ifndef BASESVC_TESTS_MEM_ALLOCATOR_FIXTURE_H
#define BASESVC_TESTS_MEM_ALLOCATOR_FIXTURE_H

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "basesvc.h"

namespace bs_test
{

inline uintptr_t arena_offset(const BSAllocator *allocator, const void *address)
{
    return reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(allocator->base);
}

inline uintptr_t cursor_offset(const BSAllocator *allocator)
{
    return arena_offset(allocator, allocator->cursor);
}

// used_bytes + waste_bytes == cursor - base, with the cursor inside the arena.
inline ::testing::AssertionResult arena_accounts(const BSAllocator *allocator)
{
    uintptr_t taken = cursor_offset(allocator);
    uint32_t counted = static_cast<uint32_t>(allocator->used_bytes) + static_cast<uint32_t>(allocator->waste_bytes);
    if (taken > allocator->length)
        return ::testing::AssertionFailure() << "cursor " << taken << " beyond length " << allocator->length;
    if (counted != taken)
        return ::testing::AssertionFailure() << "used " << allocator->used_bytes << " + waste "
                                             << allocator->waste_bytes << " != cursor - base " << taken;
    return ::testing::AssertionSuccess();
}

class AllocatorTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (BSAllocator *allocator : made_)
            BS_Delete_Allocator(allocator);
    }

    BSAllocator *arena(unsigned int length, const char *name = "arena")
    {
        return keep(BS_New_Block_Allocator(name, length));
    }

    BSAllocator *heap(const char *name = "heap")
    {
        return keep(BS_New_Normal_Allocator(name, 0));
    }

    BSAllocator *keep(BSAllocator *allocator)
    {
        if (allocator != nullptr)
            made_.push_back(allocator);
        return allocator;
    }

    // For tests that delete an allocator themselves.
    void forget(BSAllocator *allocator)
    {
        for (BSAllocator *&slot : made_) {
            if (slot == allocator)
                slot = nullptr;
        }
    }

private:
    std::vector<BSAllocator *> made_;
};

} // namespace bs_test

#endif
