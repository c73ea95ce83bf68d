// SPDX-License-Identifier: MIT
#include "status_server.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>

#include "service_signals.h"

namespace app
{

namespace
{

// A client that sends requests without reading the replies is not read
// further until it has taken this much.
constexpr size_t kMaxPendingOutput = 64 * 1024;
// Clients arriving together wait here for their turn.
constexpr int kListenBacklog = 64;
// Select timeout while the service is ending but hold is still set; it bounds how late a cleared
// hold is noticed.
constexpr uint32_t kHoldCheckMs = 20;

bool set_nonblocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Failures that a later call may not repeat: the loop simply tries again.
bool is_transient(int error)
{
    return error == EINTR || error == EAGAIN || error == EWOULDBLOCK;
}

void close_client(StatusConnection &client)
{
    bs_socket_close(client.fd);
    // The reset sets fd to -1, which marks the slot free, and drops buffered input, unsent output
    // and the HTTP flags, so the next client in this slot inherits nothing.
    client = StatusConnection();
}

StatusConnection *free_slot(StatusServer &server)
{
    for (StatusConnection &client : server.clients) {
        if (client.fd < 0)
            return &client;
    }
    return nullptr;
}

// Takes every waiting connection while there is room for it.
void accept_clients(StatusServer &server)
{
    // The slot is looked for before accepting, so with all slots taken a connection stays in the
    // listen queue. The listener is non-blocking, which lets the loop end once the queue is empty.
    while (StatusConnection *slot = free_slot(server)) {
        const int fd = bs_socket_accept(server.listener, nullptr, nullptr);
        if (fd < 0) {
            if (bs_socket_last_error() == EINTR)
                continue;
            return; // drained (EAGAIN), or a connection given up meanwhile
        }
        // FD_SET with a descriptor of FD_SETSIZE or more would write outside the fd_set. The
        // slot's fd is not set yet, so a refused connection leaves it free.
        if (fd >= FD_SETSIZE || !set_nonblocking(fd)) {
            bs_socket_close(fd);
            continue;
        }
        slot->fd = fd;
    }
}

void receive(StatusServer &server, StatusConnection &client, const StatusSource &source)
{
    char bytes[StatusConnection::kLineBytes];
    // One recv per turn keeps a busy client from holding up the others; bytes left over make the
    // next select return again.
    const int got = bs_socket_recv(client.fd, bytes, sizeof bytes, 0);
    if (got == 0 || (got < 0 && !is_transient(bs_socket_last_error()))) {
        close_client(client);
        return;
    }
    if (got < 0)
        return;
    // The lambda runs only when a status line is really produced, so unknown requests and 404
    // replies are not counted. The increment comes first, so the line includes its own request.
    take_request_bytes(client, bytes, static_cast<size_t>(got), [&] { return source.line(++server.requests); });
}

// MSG_NOSIGNAL: a peer that has closed makes send fail with EPIPE instead of
// ending the process with SIGPIPE.
void send_pending(StatusConnection &client)
{
    const int sent =
        bs_socket_send(client.fd, client.output.data(), static_cast<unsigned>(client.output.size()), MSG_NOSIGNAL);
    if (sent < 0) {
        if (!is_transient(bs_socket_last_error()))
            close_client(client);
        return;
    }
    // send may take only part: with 100 bytes pending and 60 sent, 40 stay for the next writable
    // turn. Closing waits until nothing is left, so the last reply is not cut off.
    client.output.erase(0, static_cast<size_t>(sent));
    if (client.output.empty() && client.close_when_sent)
        close_client(client);
}

struct Watched {
    fd_set readable;
    fd_set writable;
    int highest = -1;

    void add(int fd, fd_set &set)
    {
        FD_SET(fd, &set);
        highest = fd > highest ? fd : highest;
    }
};

Watched watch(StatusServer &server)
{
    // The sets are built anew each turn because select overwrites them with the descriptors that
    // are ready.
    Watched watched;
    FD_ZERO(&watched.readable);
    FD_ZERO(&watched.writable);
    watched.add(service_signal_fd(), watched.readable);
    // With no free slot the listener is left out; a waiting connection nobody can accept would
    // make select return at once, turn after turn.
    if (free_slot(server) != nullptr)
        watched.add(server.listener, watched.readable);
    for (StatusConnection &client : server.clients) {
        if (client.fd < 0)
            continue;
        if (!client.close_when_sent && client.output.size() < kMaxPendingOutput)
            watched.add(client.fd, watched.readable);
        // Watched for writing only while output is pending, since an idle socket is nearly always
        // writable and would keep the loop spinning.
        if (!client.output.empty())
            watched.add(client.fd, watched.writable);
    }
    return watched;
}

} // namespace

std::string StatusSource::line(unsigned requests) const
{
    char text[256];
    // Each counter is loaded on its own, so the line is not one consistent snapshot. snprintf cuts
    // the text to 255 characters.
    snprintf(text, sizeof text,
             "%s: up %u s, %u heartbeats, %u jobs, %u arena recycles, %u watchdog bites, %d workers, %u requests",
             settings->device_name, (bs_get_tick_count() - started_tick) / 1000, counters->heartbeats.load(),
             counters->jobs.load(), counters->arena_recycles.load(), counters->watchdog_bites.load(),
             counters->workers_running.load(), requests);
    return text;
}

bool open_status_server(StatusServer &server, int port)
{
    server.listener = bs_socket_create(AF_INET, SOCK_STREAM, 0);
    if (server.listener < 0)
        return false;
    const int reuse = 1;
    // Lets a restarted service bind its port while connections of the previous run are still in
    // TIME_WAIT.
    bs_socket_setsockopt(server.listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = bs_socket_htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = bs_socket_inet_addr("127.0.0.1");
    socklen_t length = sizeof address;
    // getsockname comes after bind and overwrites address, which is how the port the system picked
    // for port 0 becomes known.
    if (bs_socket_bind(server.listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        bs_socket_listen(server.listener, kListenBacklog) != 0 || !set_nonblocking(server.listener) ||
        getsockname(server.listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        bs_socket_close(server.listener);
        server.listener = -1;
        return false;
    }
    // Swapping the two bytes also converts back to host order.
    server.port = bs_socket_htons(address.sin_port);
    return true;
}

bool serve_status(StatusServer &server, const StatusSource &source, uint32_t run_ms, const std::atomic<bool> &hold)
{
    const uint32_t start = bs_get_tick_count();
    for (;;) {
        // Looked at before the stop test, so a SIGUSR1 that arrives together with SIGTERM still
        // gets its line printed.
        if (take_status_request()) {
            printf("status: %s\n", source.line(server.requests).c_str());
            fflush(stdout);
        }
        // The tick count wraps; the unsigned difference does not mind.
        const uint32_t elapsed = bs_get_tick_count() - start;
        const bool ending = stop_requested() || (run_ms != 0 && elapsed >= run_ms);
        if (ending && !hold.load())
            return true;
        // Once ending, only the held-for client is waited for; it may end
        // without a word to the port, so the flag is looked at again soon.
        const uint32_t left = ending ? kHoldCheckMs : run_ms - elapsed;
        // For example, 1500 ms left gives 1 s and 500000 us. With run_ms 0 and no stop requested,
        // left means nothing, and select gets a null timeout instead.
        timeval timeout = {static_cast<time_t>(left / 1000), static_cast<suseconds_t>(left % 1000 * 1000)};
        Watched watched = watch(server);
        const int ready = bs_socket_select(watched.highest + 1, &watched.readable, &watched.writable, nullptr,
                                           run_ms != 0 || ending ? &timeout : nullptr);
        if (ready < 0) {
            if (bs_socket_last_error() != EINTR) {
                perror("device_app: select");
                return false;
            }
            // A signal came in: the loop's next turn takes it.
            ++server.interrupted_selects;
            // After a failed select the sets cannot be relied on, so the descriptor checks below
            // are skipped.
            continue;
        }
        // The handler sets its flag before writing the byte, so a drained byte's flag is seen at
        // the top of the next turn. A signal after the drain leaves a new byte that wakes the next
        // select.
        if (FD_ISSET(service_signal_fd(), &watched.readable))
            drain_service_signals();
        // Accepting comes before the client loop, while the watched descriptors are still open.
        // After a close, a new connection could get the same number and be taken for ready through
        // the old bit.
        if (FD_ISSET(server.listener, &watched.readable))
            accept_clients(server);
        for (StatusConnection &client : server.clients) {
            if (client.fd >= 0 && FD_ISSET(client.fd, &watched.readable))
                receive(server, client, source);
            // fd is tested again because receive may have closed the client, and FD_ISSET must not
            // be given -1.
            if (client.fd >= 0 && FD_ISSET(client.fd, &watched.writable))
                send_pending(client);
        }
    }
}

void close_status_server(StatusServer &server)
{
    // Replies not yet sent are dropped here; serve_status does not wait for them when it ends.
    for (StatusConnection &client : server.clients) {
        if (client.fd >= 0)
            close_client(client);
    }
    bs_socket_close(server.listener);
    server.listener = -1;
}

} // namespace app
