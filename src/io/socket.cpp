// SPDX-License-Identifier: MIT
#include <arpa/inet.h>
#include <cerrno>
#include <unistd.h>

#include "basesvc.h"

// One platform call each, arguments unchanged; the cause of a failure is left
// in errno for bs_socket_last_error.

int bs_socket_init(void)
{
    return 0;
}

int bs_socket_uninit(void)
{
    return 0;
}

int bs_socket_create(int domain, int type, int protocol)
{
    return socket(domain, type, protocol);
}

int bs_socket_bind(int fd, const struct sockaddr *addr, socklen_t addr_len)
{
    return bind(fd, addr, addr_len) == 0 ? 0 : -1;
}

int bs_socket_listen(int fd, int backlog)
{
    return listen(fd, backlog) == 0 ? 0 : -1;
}

int bs_socket_accept(int fd, struct sockaddr *addr, socklen_t *addr_len)
{
    return accept(fd, addr, addr_len);
}

int bs_socket_connect(int fd, const struct sockaddr *addr, socklen_t addr_len)
{
    return connect(fd, addr, addr_len);
}

// A single send or recv moves far less than 2 GiB, so the count fits in int.
int bs_socket_send(int fd, const void *buf, unsigned int len, int flags)
{
    return static_cast<int>(send(fd, buf, len, flags));
}

int bs_socket_recv(int fd, void *buf, unsigned int len, int flags)
{
    return static_cast<int>(recv(fd, buf, len, flags));
}

int bs_socket_close(int fd)
{
    return close(fd);
}

int bs_socket_setsockopt(int fd, int level, int name, const void *value, socklen_t value_len)
{
    return setsockopt(fd, level, name, value, value_len);
}

uint32_t bs_socket_inet_addr(const char *dotted)
{
    return inet_addr(dotted);
}

struct hostent *bs_socket_gethostbyname(const char *name)
{
    return gethostbyname(name);
}

int bs_socket_last_error(void)
{
    return errno;
}
