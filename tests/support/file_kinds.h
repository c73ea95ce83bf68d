// SPDX-License-Identifier: MIT
// Makes the kinds of file a path can name besides regular files and
// directories, for tests of what the library does when it meets them.
#ifndef BASESVC_TESTS_SUPPORT_FILE_KINDS_H
#define BASESVC_TESTS_SUPPORT_FILE_KINDS_H

#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace bs_test
{

// A socket file bound at path; the socket itself is closed again, the file
// stays. False when path is too long for a socket address or binding fails.
inline bool make_socket_file(const std::string &path)
{
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path)
        return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, path.size());
    const bool bound = bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return bound;
}

} // namespace bs_test

#endif
