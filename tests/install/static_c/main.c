/* SPDX-License-Identifier: MIT */
/* Linked statically from C, so everything the library's objects need (the
 * static C++ support library behind the allocator's type information
 * included) must come from the package's link metadata. Uses an event-flag
 * group and an allocator, then prints the header's version twice: the
 * string and the numbers. */
#include <basesvc.h>

#include <stdio.h>

int main(void)
{
    CXosBitsetEvent *group = NULL;
    unsigned int word = 0;
    unsigned int seen = 0;
    if (bs_bitevent_create("static_c", &group) != 0)
        return 1;
    bs_bitevent_set(BITEVENT_OP_OR, &word, group, 0x5u);
    const int waited = bs_bitevent_wait(BITEVENT_WAIT_TIMED | BITEVENT_WAIT_CLEAR, &seen, group, 0x5u, 1000);
    bs_bitevent_destory(group);
    if (waited != 0 || seen != 0x5u)
        return 2;

    BSAllocator *arena = BS_New_Block_Allocator("static_c", 4096);
    if (arena == NULL || BS_Malloc(arena, 64) == NULL)
        return 3;
    BS_Delete_Allocator(arena);

    printf("%s %d.%d.%d\n", BASESVC_VERSION_STRING, BASESVC_VERSION_MAJOR, BASESVC_VERSION_MINOR,
           BASESVC_VERSION_PATCH);
    return 0;
}
