// SPDX-License-Identifier: MIT
// BSAllocator's exported type information points at the library's own,
// hidden copy of the C++ runtime's class-type-information class. This
// program, linked against the shared library, uses that type information the
// ways an application's own C++ runtime does: typeid through an object's
// vtable, and exception matching, which calls into the library's copy
// through the type information's vtable. Exits non-zero on any mismatch.
#include <cstdio>
#include <cstring>
#include <typeinfo>

#include "basesvc.h"

namespace
{
int g_failures = 0;

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "failed: %s\n", what);
        ++g_failures;
    }
}

// The application's runtime finds the handler by asking the thrown type
// whether it matches the caught one.
bool caught_as_allocator(BSAllocator *allocator)
{
    try {
        throw allocator;
    } catch (const BSAllocator *caught) {
        return caught == allocator;
    } catch (...) {
        return false;
    }
}

bool caught_as_other(BSAllocator *allocator)
{
    try {
        throw allocator;
    } catch (const CXosBitsetEvent *) {
        return true;
    } catch (...) {
        return false;
    }
}
} // namespace

int main()
{
    BSAllocator *allocator = BS_New_Normal_Allocator("typed", 0);
    if (allocator == nullptr)
        return 2;
    const std::type_info &dynamic_type = typeid(*allocator);
    check(dynamic_type == typeid(BSAllocator), "typeid of an allocator is BSAllocator's");
    check(std::strcmp(dynamic_type.name(), "11BSAllocator") == 0, "the type's name");
    check(dynamic_type != typeid(CXosBitsetEvent), "BSAllocator is not CXosBitsetEvent");
    check(caught_as_allocator(allocator), "a thrown BSAllocator* is caught as const BSAllocator*");
    check(!caught_as_other(allocator), "a thrown BSAllocator* is not caught as CXosBitsetEvent*");
    BS_Delete_Allocator(allocator);
    if (g_failures == 0)
        std::puts("BSAllocator's type information works from the application's runtime");
    return g_failures == 0 ? 0 : 1;
}
