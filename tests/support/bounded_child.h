// SPDX-License-Identifier: MIT
// Runs a body that could hang (a blocking open, an endless read) in a forked
// child with an alarm, so that a hang fails one test instead of stalling the
// suite.
#ifndef BASESVC_TESTS_SUPPORT_BOUNDED_CHILD_H
#define BASESVC_TESTS_SUPPORT_BOUNDED_CHILD_H

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace bs_test
{

// The child's exit status is body's result. Far beyond what any body here
// needs, even under emulation on a loaded machine.
constexpr unsigned kChildAlarmSeconds = 30;
constexpr int kChildHung = -2;

// Returns body's result, kChildHung when the alarm ended the child, or -1
// when it could not run or ended otherwise.
template <typename Body> int run_bounded(Body body)
{
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        alarm(kChildAlarmSeconds);
        _exit(body());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
        return kChildHung;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace bs_test

#endif
