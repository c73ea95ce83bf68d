#include "status_server.h"

#include <cstdio>
#include <cstring>
#include <netinet/in.h>

namespace app
{

namespace
{

constexpr int kWaitSeconds = 3;

struct Client {
    CXosBitsetEvent *group;
    uint16_t port; // network byte order
    char reply[128];
    bool ok;
};

bool wait_readable(int fd)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    timeval timeout = {kWaitSeconds, 0};
    return bs_socket_select(fd + 1, &readable, nullptr, nullptr, &timeout) == 1;
}

sockaddr_in loopback(uint16_t port)
{
    sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = port;
    address.sin_addr.s_addr = bs_socket_inet_addr("127.0.0.1");
    return address;
}

void *client_main(void *arg)
{
    Client &client = *static_cast<Client *>(arg);
    const int fd = bs_socket_create(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in server = loopback(client.port);
    static const char request[] = "status?";
    if (fd >= 0 && bs_socket_connect(fd, reinterpret_cast<const sockaddr *>(&server), sizeof server) == 0 &&
        bs_socket_send(fd, request, sizeof request, 0) == static_cast<int>(sizeof request) && wait_readable(fd)) {
        const int got = bs_socket_recv(fd, client.reply, sizeof client.reply - 1, 0);
        client.ok = got > 0;
        client.reply[got > 0 ? got : 0] = '\0';
    }
    if (fd >= 0)
        bs_socket_close(fd);
    bs_bitevent_set(BITEVENT_OP_OR, nullptr, client.group, kClientDone);
    return nullptr;
}

// A listening socket on 127.0.0.1 with a port chosen by the system.
int listen_on_loopback(uint16_t &port)
{
    const int fd = bs_socket_create(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    const int reuse = 1;
    bs_socket_setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (bs_socket_bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        bs_socket_listen(fd, 1) != 0 || getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        bs_socket_close(fd);
        return -1;
    }
    port = address.sin_port;
    return fd;
}

bool answer(int listener, const char *reply)
{
    if (!wait_readable(listener))
        return false;
    const int fd = bs_socket_accept(listener, nullptr, nullptr);
    if (fd < 0)
        return false;
    char request[64];
    const bool ok = wait_readable(fd) && bs_socket_recv(fd, request, sizeof request, 0) > 0 &&
                    bs_socket_send(fd, reply, static_cast<unsigned>(strlen(reply)), 0) > 0;
    bs_socket_close(fd);
    return ok;
}

} // namespace

bool serve_one_status_request(CXosBitsetEvent *group, const char *reply)
{
    static Client client;
    client = Client{group, 0, {0}, false};
    const int listener = listen_on_loopback(client.port);
    if (listener < 0)
        return false;
    _bsThreadParam_t param = {client_main, 0, 5, &client};
    bs_thread_t id = 0;
    const bool started = bs_thread_create(&param, &id) == 0;
    const bool answered = started && answer(listener, reply);
    bs_socket_close(listener);
    // The client uses the group until it reports, so wait for it either way.
    const bool finished = started && wait_all(group, kClientDone, 2000u * kWaitSeconds);
    const bool ok = answered && finished && client.ok;
    if (ok)
        printf("network: port %u answered \"%s\"\n", bs_socket_htons(client.port), client.reply);
    return ok;
}

} // namespace app
