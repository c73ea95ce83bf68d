// SPDX-License-Identifier: MIT
// The one way the suite runs a case in a child process: a case that could
// hang (a blocking open, a deadlock), that must end the process (a fatal
// exit, a fault on read-only memory) or that must change what only a whole
// process can (its root, its limits, its privileges). Every child runs with a
// bound; one that outlives it is killed, so a hang fails one test instead of
// stalling the suite.
#ifndef BASESVC_TESTS_SUPPORT_CHILD_PROCESS_H
#define BASESVC_TESTS_SUPPORT_CHILD_PROCESS_H

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "support/bounds.h"

namespace bs_test
{

// How a child ended.
struct ChildEnd {
    bool exited = false;    // it returned or called exit: status holds the code
    int status = -1;        // the exit status when it exited
    int signal = 0;         // the signal that ended it, when it did not exit
    bool timed_out = false; // it was still running at the bound and was killed
    std::string errors;     // what it wrote to its standard error
};

// Returned by child_status for a child that did not exit by itself.
constexpr int kChildHung = -2;
constexpr int kChildCrashed = -1;

// Appends what the non-blocking pipe holds now to text; false once every
// writer has closed it (or it failed), true when it is merely empty.
inline bool take_available(int pipe_end, std::string &text)
{
    char chunk[4096];
    for (;;) {
        const ssize_t got = read(pipe_end, chunk, sizeof chunk);
        if (got > 0)
            text.append(chunk, static_cast<size_t>(got));
        else if (got == 0)
            return false;
        else if (errno != EINTR)
            return errno == EAGAIN;
    }
}

// Runs body in a forked child and waits for it, at most bound. body's result
// is the child's exit status; its standard error comes back in the result.
// Fork only where no other thread of the test holds a lock the child needs.
template <typename Body> ChildEnd run_in_child(Body body, Clock::duration bound = kChildBound)
{
    ChildEnd end;
    int errors[2];
    if (pipe(errors) != 0)
        return end;
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(errors[0]);
        dup2(errors[1], STDERR_FILENO);
        close(errors[1]);
        _exit(body());
    }
    close(errors[1]);
    if (child < 0) {
        close(errors[0]);
        return end;
    }
    const long long give_up = monotonic_ms() + std::chrono::duration_cast<milliseconds>(bound).count();
    fcntl(errors[0], F_SETFL, O_NONBLOCK);
    bool open = true;
    bool reaped = false;
    int wait_status = 0;
    // Reading the pipe as it fills keeps a talkative child from blocking on
    // it; the poll's timeout is the only pause, and it bounds the wait.
    while (!reaped) {
        if (open) {
            pollfd ready = {errors[0], POLLIN, 0};
            poll(&ready, 1, 5);
            open = take_available(errors[0], end.errors);
        } else {
            const timespec pause = {0, 5000000};
            nanosleep(&pause, nullptr);
        }
        reaped = waitpid(child, &wait_status, WNOHANG) == child;
        if (!reaped && monotonic_ms() > give_up) {
            kill(child, SIGKILL);
            waitpid(child, &wait_status, 0);
            end.timed_out = true;
            reaped = true;
        }
    }
    // A child that writes and exits between a poll and the reap leaves its
    // last words in the pipe. All its writes are done once it is reaped, so
    // one more read without waiting takes them; a descendant that kept the
    // pipe open is not waited for.
    if (open)
        take_available(errors[0], end.errors);
    close(errors[0]);
    end.exited = WIFEXITED(wait_status) && !end.timed_out;
    end.status = end.exited ? WEXITSTATUS(wait_status) : -1;
    end.signal = WIFSIGNALED(wait_status) && !end.timed_out ? WTERMSIG(wait_status) : 0;
    return end;
}

// The child's exit status, kChildHung when it outlived the bound, or
// kChildCrashed when it could not run or a signal ended it. What it wrote to
// standard error is passed on to the test's own.
template <typename Body> int child_status(Body body, Clock::duration bound = kChildBound)
{
    const ChildEnd end = run_in_child(body, bound);
    fputs(end.errors.c_str(), stderr);
    if (end.timed_out)
        return kChildHung;
    return end.exited ? end.status : kChildCrashed;
}

// The account an unprivileged child runs as.
constexpr uid_t kNobody = 65534;
// The exit status of a child that could not give up root.
constexpr int kStillPrivileged = 100;

// Root passes every permission check; a child gives it up, group first (a
// process without root cannot change its group any more), so that the bits
// count. A test run by an ordinary user is unprivileged already.
inline bool drop_privileges()
{
    if (geteuid() != 0)
        return true;
    return setresgid(kNobody, kNobody, kNobody) == 0 && setresuid(kNobody, kNobody, kNobody) == 0;
}

// child_status of body run without root's privileges; kStillPrivileged when
// they could not be given up.
template <typename Body> int run_unprivileged(Body body, Clock::duration bound = kChildBound)
{
    return child_status([&] { return drop_privileges() ? body() : kStillPrivileged; }, bound);
}

} // namespace bs_test

#endif
