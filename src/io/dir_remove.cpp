#include <cstring>
#include <unistd.h>

#include "basesvc.h"
#include "io/path_compose.h"

using bs_internal::compose_path;

namespace
{

// ctx is the directory's absolute prefix. A name too long to join is skipped:
// the entry stays, and the final rmdir then reports the directory as kept.
void remove_dir_entry_cb(const char *ctx, const char *name)
{
    char path[BS_PATH_MAX];
    if (compose_path(path, {ctx, name}))
        bs_file_delete(path);
}

// Entry names are joined to the prefix with no separator while the walk
// stands inside the directory, so only an absolute prefix ending with '/'
// names the directory's own entries; any other form could name files
// elsewhere.
bool is_directory_prefix(const char *path)
{
    const size_t length = strlen(path);
    return length > 0 && path[0] == '/' && path[length - 1] == '/';
}

} // namespace

int bs_file_remove_dir(const char *path)
{
    char directory[BS_PATH_MAX];
    if (!is_directory_prefix(path) || !compose_path(directory, {path}))
        return -1;
    // A walk that fails leaves the directory in place, and rmdir says so.
    bs_file_travel_dir(directory, directory, 0, 1, remove_dir_entry_cb);
    return rmdir(directory) == 0 ? 0 : -1;
}
