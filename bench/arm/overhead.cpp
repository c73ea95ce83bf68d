// SPDX-License-Identifier: MIT
// The counting benchmark's own cost per iteration: the loop of per_call
// around an operation that does nothing. Every per-call figure of the other
// programs includes it once.
#include "figure.h"

int main()
{
    auto nothing = [](long) { __asm__ volatile("" ::: "memory"); };
    arm_count::per_call("empty loop", 1000, nothing);
    return 0;
}
