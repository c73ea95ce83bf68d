// SPDX-License-Identifier: MIT
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "basesvc.h"
#include "io/path_compose.h"

using bs_internal::compose_path;

namespace
{

// stat rather than opendir: a directory the process may not read still
// exists, and mkdir on it would only fail with EEXIST.
bool names_directory(const char *path)
{
    struct stat status;
    return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

int bs_file_delete(const char *path)
{
    return unlink(path) == 0 ? 0 : -1;
}

// Regular files and directories are opened, without blocking, and closed
// again: whether the process may read them is the system's answer. Anything
// else is never opened, because opening it can act on it: a FIFO would block,
// or release a writer waiting for a reader, and a device may act on being
// opened. Its read permission answers instead.
int bs_file_exists(const char *path)
{
    struct stat status;
    if (stat(path, &status) != 0)
        return 0;
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
        return faccessat(AT_FDCWD, path, R_OK, AT_EACCESS) == 0 ? 1 : 0;
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    close(fd);
    return 1;
}

int bs_file_create_dir(const char *parent, const char *name)
{
    char path[BS_PATH_MAX];
    if (!compose_path(path, {parent, "/", name}))
        return -1;
    if (names_directory(path))
        return 0;
    if (mkdir(path, 0755) == 0)
        return 0;
    // Another process may have created it between the check and mkdir.
    return errno == EEXIST && names_directory(path) ? 0 : -1;
}
