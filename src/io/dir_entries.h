// SPDX-License-Identifier: MIT
#ifndef BASESVC_IO_DIR_ENTRIES_H
#define BASESVC_IO_DIR_ENTRIES_H

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace bs_internal
{

// Calls visit(name, status) for each entry of dir, "." and ".." included, in
// the order the system lists them. The status is the entry's own (a link is
// judged as a link) and is read relative to the stream's descriptor, never
// through the working directory or a path: neither a callback that moves the
// working directory nor a rename of the directory can misdirect the walk. An
// entry that vanished meanwhile is skipped.
template <typename Visit> void for_each_entry(DIR *dir, Visit visit)
{
    const int fd = dirfd(dir);
    while (const struct dirent *entry = readdir(dir)) {
        struct stat status;
        if (fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0)
            visit(entry->d_name, status);
    }
}

} // namespace bs_internal

#endif
