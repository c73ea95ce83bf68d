// SPDX-License-Identifier: MIT
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "basesvc.h"
#include "io/dir_entries.h"

namespace
{

// Links are judged as links (never followed), so only real subdirectories and
// regular files can be reported. Every directory whose name begins with '.'
// is left out, "." and ".." among them; hidden regular files are not.
bool is_reported(const struct stat &status, const char *name, int want_dirs, int want_files)
{
    if (S_ISDIR(status.st_mode))
        return want_dirs != 0 && name[0] != '.';
    return want_files != 0 && S_ISREG(status.st_mode);
}

void report_entries(DIR *dir, const char *ctx, int want_dirs, int want_files, bs_file_travel_cb callback)
{
    bs_internal::for_each_entry(dir, [&](const char *name, const struct stat &status) {
        if (is_reported(status, name, want_dirs, want_files))
            callback(ctx, name);
    });
}

// Callbacks run inside the walked directory so that they can use the bare
// names; the caller's own working directory is restored afterwards. It is
// saved as a descriptor, not a path, because a path may be renamed away.
// O_PATH needs no read permission, so a caller standing in a directory it may
// only search can be brought back too.
int walk_open_dir(DIR *dir, const char *ctx, int want_dirs, int want_files, bs_file_travel_cb callback)
{
    const int caller_dir = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (caller_dir < 0)
        return -1;
    int result = -1;
    // Entering through the stream's own descriptor: a rename between opening
    // and entering cannot make the walk read one directory while standing in
    // another.
    if (fchdir(dirfd(dir)) == 0) {
        report_entries(dir, ctx, want_dirs, want_files, callback);
        result = fchdir(caller_dir) == 0 ? 0 : -1;
    }
    close(caller_dir);
    return result;
}

} // namespace

int bs_file_travel_dir(const char *ctx, const char *path, int want_dirs, int want_files, bs_file_travel_cb callback)
{
    DIR *dir = opendir(path);
    if (dir == nullptr)
        return -1;
    const int result = walk_open_dir(dir, ctx, want_dirs, want_files, callback);
    closedir(dir);
    return result;
}
