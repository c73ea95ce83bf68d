// SPDX-License-Identifier: MIT
#include "service_signals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <pthread.h>
#include <unistd.h>

namespace app
{

namespace
{

// Both flags are written by on_signal between any two instructions of the main loop, hence
// volatile sig_atomic_t. Nothing clears g_stop, so a stop request stays in force.
volatile sig_atomic_t g_stop = 0;
volatile sig_atomic_t g_status = 0;
int g_pipe[2] = {-1, -1};

sigset_t service_signals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGUSR1);
    return set;
}

// Only async-signal-safe calls. A full pipe already wakes select, so a lost
// byte loses nothing.
void on_signal(int number)
{
    // write may change errno, and the interrupted code may not yet have read the errno of its own
    // failed call.
    const int saved_errno = errno;
    if (number == SIGUSR1)
        g_status = 1;
    else
        g_stop = 1;
    const char byte = 0;
    ssize_t ignored = write(g_pipe[1], &byte, 1);
    (void)ignored;
    errno = saved_errno;
}

bool make_pipe()
{
    if (pipe(g_pipe) != 0)
        return false;
    for (int fd : g_pipe) {
        // Without O_NONBLOCK, a full pipe would block the handler and an empty one would block the
        // drain loop.
        if (fcntl(fd, F_SETFL, O_NONBLOCK) != 0 || fcntl(fd, F_SETFD, FD_CLOEXEC) != 0)
            return false;
    }
    return true;
}

} // namespace

void block_service_signals()
{
    const sigset_t set = service_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool accept_service_signals()
{
    // The order matters: the pipe must exist before a handler writes to it, and the handlers must
    // be in place before unblocking, because a signal left pending is delivered at once.
    if (!make_pipe())
        return false;
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGTERM, SIGINT, SIGUSR1}) {
        if (sigaction(number, &action, nullptr) != 0)
            return false;
    }
    const sigset_t set = service_signals();
    return pthread_sigmask(SIG_UNBLOCK, &set, nullptr) == 0;
}

int service_signal_fd()
{
    return g_pipe[0];
}

void drain_service_signals()
{
    char bytes[64];
    while (read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
}

bool stop_requested()
{
    return g_stop != 0;
}

bool take_status_request()
{
    if (g_status == 0)
        return false;
    // Cleared before the caller prints, so a SIGUSR1 that arrives during printing counts as a new
    // request.
    g_status = 0;
    return true;
}

} // namespace app
