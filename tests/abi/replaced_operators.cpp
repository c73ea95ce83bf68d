// SPDX-License-Identifier: MIT
// An application that replaces the global operator new and operator delete,
// as C++ allows, and manages gg_allocator_set with the vector's own calls
// (reserve, shrink_to_fit, clear) between creations of allocators: the
// library must grow and release the registry's storage through the same
// operators, or one side frees what the other allocated. The replacement
// serves every block from a pool of its own and refuses to free a block it
// did not hand out. Exits non-zero on a mismatch; where a tool puts its own
// operators in place of the program's, it says it skipped and exits 0 (the
// valgrind lane runs every test program directly).
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "basesvc.h"

namespace
{
// A bump pool: blocks are never reused, which is all this program needs.
alignas(std::max_align_t) unsigned char g_pool[4 << 20];
std::size_t g_pool_used = 0;
unsigned int g_foreign_frees = 0;

bool from_pool(const void *block)
{
    const auto *byte = static_cast<const unsigned char *>(block);
    return byte >= g_pool && byte < g_pool + sizeof g_pool;
}

int g_failures = 0;

void check(bool condition, const char *what, int round)
{
    if (!condition) {
        std::fprintf(stderr, "round %d: %s\n", round, what);
        ++g_failures;
    }
}
} // namespace

void *operator new(std::size_t size)
{
    const std::size_t rounded =
        (size + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);
    if (rounded > sizeof g_pool - g_pool_used) {
        std::fputs("the replaced operator new ran out of its pool\n", stderr);
        std::abort();
    }
    void *block = g_pool + g_pool_used;
    g_pool_used += rounded == 0 ? alignof(std::max_align_t) : rounded;
    return block;
}

// Replaced too, as a complete replacement does: a C++ runtime's own nothrow
// form need not call the replaced one (a sanitizer's does not).
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    return operator new(size);
}

void operator delete(void *block) noexcept
{
    if (block != nullptr && !from_pool(block))
        ++g_foreign_frees;
}

void operator delete(void *block, std::size_t) noexcept
{
    operator delete(block);
}

// valgrind replaces every definition of the operators, the ones above
// included; then nothing here can be seen. The call goes through a volatile
// pointer, which the compiler cannot see through.
bool replacement_takes_effect()
{
    void *(*volatile allocate)(std::size_t) = operator new;
    void *probe = allocate(1);
    const bool ours = from_pool(probe);
    operator delete(probe);
    return ours;
}

int main()
{
    if (!replacement_takes_effect()) {
        std::puts("skipped: a tool replaces the program's operator new");
        return 0;
    }
    BSAllocator *made[6] = {};
    for (int round = 0; round < 6; ++round) {
        // What the application does to the vector between creations.
        switch (round % 3) {
        case 0:
            gg_allocator_set.reserve(gg_allocator_set.size() + 8);
            break;
        case 1:
            gg_allocator_set.shrink_to_fit();
            break;
        default:
            gg_allocator_set.clear();
            gg_allocator_set.shrink_to_fit();
            break;
        }
        const std::size_t before = gg_allocator_set.size();
        made[round] = BS_New_Block_Allocator("replaced", 4096);
        check(made[round] != nullptr, "the allocator was not created", round);
        check(gg_allocator_set.size() == before + 1, "the registry did not grow by one slot", round);
        check(!gg_allocator_set.empty() && gg_allocator_set.back() == made[round],
              "the new allocator is not in the last slot", round);
        check(from_pool(gg_allocator_set.data()), "the registry's storage did not come from operator new", round);
        check(g_foreign_frees == 0, "operator delete got a block it never handed out", round);
    }
    for (BSAllocator *allocator : made)
        BS_Delete_Allocator(allocator);
    // Releasing the storage is the vector's own business again.
    gg_allocator_set.clear();
    gg_allocator_set.shrink_to_fit();
    check(g_foreign_frees == 0, "operator delete got a block it never handed out", 6);
    return g_failures == 0 ? 0 : 1;
}
