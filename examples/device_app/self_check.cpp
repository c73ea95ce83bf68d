// SPDX-License-Identifier: MIT
#include "self_check.h"

#include <cstdio>
#include <cstring>
#include <netinet/in.h>

namespace app
{

namespace
{

constexpr int kWaitSeconds = 5;

// A timeout and an error both give false. The timeval is rebuilt on each call, so every wait gets
// the full five seconds.
bool wait_readable(int fd)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    timeval timeout = {kWaitSeconds, 0};
    return bs_socket_select(fd + 1, &readable, nullptr, nullptr, &timeout) == 1;
}

// Reads up to the reply's line break.
bool read_line(int fd, char *line, size_t size)
{
    size_t length = 0;
    // One byte stays reserved for the terminator: with size 256, at most 255 bytes are received. A
    // full buffer without a line break ends the loop and counts as failure.
    while (length + 1 < size && wait_readable(fd)) {
        const int got = bs_socket_recv(fd, line + length, static_cast<unsigned>(size - 1 - length), 0);
        if (got <= 0)
            return false;
        length += static_cast<size_t>(got);
        line[length] = '\0';
        // Searches from the start of the line, so a reply split over several receives is still
        // found whole.
        if (char *end = strchr(line, '\n')) {
            *end = '\0';
            return true;
        }
    }
    return false;
}

void *check_main(void *arg)
{
    SelfCheck &check = *static_cast<SelfCheck *>(arg);
    const int fd = bs_socket_create(AF_INET, SOCK_STREAM, 0);
    sockaddr_in server;
    memset(&server, 0, sizeof server);
    server.sin_family = AF_INET;
    server.sin_port = bs_socket_htons(check.port);
    server.sin_addr.s_addr = bs_socket_inet_addr("127.0.0.1");
    static const char request[] = "status\n";
    const unsigned request_length = sizeof request - 1;
    // The chain stops at the first failing step, so a failed socket is never connected.
    check.ok = fd >= 0 && bs_socket_connect(fd, reinterpret_cast<const sockaddr *>(&server), sizeof server) == 0 &&
               bs_socket_send(fd, request, request_length, MSG_NOSIGNAL) == static_cast<int>(request_length) &&
               read_line(fd, check.reply, sizeof check.reply);
    // Before the close, which wakes the server to look at the flag.
    check.running.store(false);
    if (fd >= 0)
        bs_socket_close(fd);
    if (check.ok) {
        printf("status: self-check answered \"%s\"\n", check.reply);
        fflush(stdout);
    }
    // Set on failure too, and only once ok is final, so finish_self_check wakes either way and
    // reads a settled result.
    bs_bitevent_set(BITEVENT_OP_OR, nullptr, check.group, kClientDone);
    return nullptr;
}

} // namespace

bool start_self_check(SelfCheck &check)
{
    check.ok = false;
    check.reply[0] = '\0';
    // Set before the thread exists; set later, it could overwrite the false stored by a check that
    // had already ended.
    check.running.store(true);
    // The thread keeps this pointer, so check must outlive it.
    _bsThreadParam_t param = {check_main, 0, 5, &check};
    bs_thread_t id = 0;
    if (bs_thread_create(&param, &id) == 0)
        return true;
    check.running.store(false);
    return false;
}

bool finish_self_check(SelfCheck &check, unsigned timeout_ms)
{
    // ok is read only after the bit has arrived; a timeout gives false without touching it.
    return wait_all(check.group, kClientDone, timeout_ms) && check.ok;
}

} // namespace app
