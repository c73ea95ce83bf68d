// SPDX-License-Identifier: MIT
#ifndef BASESVC_TESTS_TIMER_CHILD_PROCESS_H
#define BASESVC_TESTS_TIMER_CHILD_PROCESS_H

#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace timer_test
{
// Runs body in a child process and returns its exit status: body's result, or
// -1 when the child did not end within bound_ms (it is then killed). A case
// that would deadlock the timer service thus fails instead of hanging the
// suite. Fork only from a test that has started no thread yet.
inline int exit_status_in_child(const std::function<int()> &body, long bound_ms)
{
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0)
        _exit(body());
    if (child < 0)
        return -2;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 > bound_ms) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            fprintf(stderr, "the child did not end within %ld ms\n", bound_ms);
            return -1;
        }
        // Polling the child's end is the one way to bound waitpid.
        const timespec poll_pause = {0, 5000000};
        nanosleep(&poll_pause, nullptr);
    }
}
} // namespace timer_test

#endif
