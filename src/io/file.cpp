#include <cerrno>
#include <cstdio>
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

int bs_file_exists(const char *path)
{
    FILE *file = fopen(path, "rb");
    if (file == nullptr)
        return 0;
    fclose(file);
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
