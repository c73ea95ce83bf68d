// SPDX-License-Identifier: MIT
// An application may define its own bs_trace to see the diagnostics the
// library sends through it. This program, linked against the shared library,
// does so and checks that the library's own call reaches it: starting a
// thread reports the attribute's scheduling policy through bs_trace.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "basesvc.h"

namespace
{
std::atomic<int> policy_lines{0};

void *idle(void *)
{
    return nullptr;
}
} // namespace

extern "C" void bs_trace(const char *format, ...)
{
    if (strncmp(format, "attr.SCHED_", 11) == 0)
        ++policy_lines;
}

int main()
{
    const _bsThreadParam_t param = {idle, 0, 0, nullptr};
    bs_thread_t thread = 0;
    if (bs_thread_create(&param, &thread) != 0) {
        fprintf(stderr, "FAILED: bs_thread_create\n");
        return 1;
    }
    if (policy_lines.load() != 1) {
        fprintf(stderr, "FAILED: the library's bs_trace call did not reach the application's bs_trace\n");
        return 1;
    }
    printf("trace interposition: the application's bs_trace saw the library's call\n");
    return 0;
}
