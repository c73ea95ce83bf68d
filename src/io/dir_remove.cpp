// SPDX-License-Identifier: MIT
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "basesvc.h"
#include "io/dir_entries.h"

// The removal never re-resolves a path once it has started. Whoever may write
// to the parent could otherwise rename the directory away and put a link to
// another directory in its place while the files go, and every later name
// would then delete in the linked-to directory. So the directory is opened
// once, without following a link, and every file is unlinked relative to that
// descriptor; the directory itself is removed relative to its parent's
// descriptor, and only while that name still stands for the directory that
// was emptied. The working directory is never touched.

namespace
{

// The directory to remove, split into the parent it is looked up in (with its
// trailing '/', so the root stays "/") and its own last component.
struct Target {
    char parent[BS_PATH_MAX];
    char name[BS_PATH_MAX];
};

// Entry names are joined to the prefix with no separator, so only an absolute
// prefix ending with '/' names the directory's own entries; any other form
// could name files elsewhere.
bool is_directory_prefix(const char *path, size_t length)
{
    return length > 0 && path[0] == '/' && path[length - 1] == '/';
}

// The trailing slashes are left out of the name: with one, opening it would
// follow a link. False for the root, which has no parent to be removed from.
bool split_target(const char *path, size_t length, Target &target)
{
    while (length > 0 && path[length - 1] == '/')
        --length;
    if (length == 0)
        return false;
    size_t start = length;
    while (path[start - 1] != '/')
        --start;
    memcpy(target.name, path + start, length - start);
    target.name[length - start] = '\0';
    memcpy(target.parent, path, start);
    target.parent[start] = '\0';
    return true;
}

// The directory's prefix joined to a name must fit in a path buffer, as it
// must wherever the library composes a path; a longer one is kept, so the
// directory then stays too.
void delete_regular_files(DIR *dir, size_t prefix_length)
{
    const int fd = dirfd(dir);
    bs_internal::for_each_entry(dir, [&](const char *name, const struct stat &status) {
        if (S_ISREG(status.st_mode) && prefix_length + strlen(name) < BS_PATH_MAX)
            unlinkat(fd, name, 0);
    });
}

bool same_file(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A name that no longer stands for the emptied directory (renamed away, a link
// or another directory put in its place) is left alone: removing it could
// remove someone else's directory.
int empty_and_remove(int parent, const char *name, size_t prefix_length)
{
    // O_NOFOLLOW: a target that is itself a link is refused before anything
    // is deleted.
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    DIR *dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return -1;
    }
    delete_regular_files(dir, prefix_length);
    struct stat emptied;
    struct stat named;
    const bool still_named = fstat(fd, &emptied) == 0 && fstatat(parent, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                             same_file(emptied, named);
    closedir(dir);
    return still_named && unlinkat(parent, name, AT_REMOVEDIR) == 0 ? 0 : -1;
}

} // namespace

int bs_file_remove_dir(const char *path)
{
    const size_t length = strnlen(path, BS_PATH_MAX);
    Target target;
    if (length >= BS_PATH_MAX || !is_directory_prefix(path, length) || !split_target(path, length, target))
        return -1;
    // O_PATH asks for no permission on the parent itself, so a parent that
    // cannot be listed is fine; looking the name up in it needs search
    // permission and removing it write permission, which openat and unlinkat
    // check.
    const int parent = open(target.parent, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return -1;
    const int result = empty_and_remove(parent, target.name, length);
    close(parent);
    return result;
}
