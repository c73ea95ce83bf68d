// SPDX-License-Identifier: MIT
#include "scratch.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "basesvc.h"

namespace app
{

namespace
{

bool write_file(const std::string &path, const char *text)
{
    FILE *file = fopen(path.c_str(), "w");
    if (file == nullptr)
        return false;
    const bool ok = fputs(text, file) >= 0;
    // fclose comes first in the && so the file is closed even after a failed fputs; buffered text
    // may also fail only here.
    return fclose(file) == 0 && ok;
}

void print_entry(const char *ctx, const char *name)
{
    printf("%s%s\n", ctx, name);
}

} // namespace

bool exercise_scratch_dir(const char *dir)
{
    // bs_file_create_dir takes the parent and the new directory's name.
    std::string path(dir);
    // Without its final '/', the path splits at the last separator: "/tmp/scratch/" gives parent
    // "/tmp" and name "scratch". dir must not be empty.
    path.pop_back();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return false;
    const std::string parent = path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    if (bs_file_create_dir(parent.c_str(), name.c_str()) != 0)
        return false;
    if (!write_file(std::string(dir) + "reading-1.txt", "21.5\n") || !write_file(std::string(dir) + ".state", "ok\n"))
        return false;
    printf("files: walking %s\n", dir);
    if (bs_file_travel_dir("  ", dir, 1, 1, print_entry) != 0)
        return false;
    // A zero return is not enough: the directory must also be gone afterwards.
    if (bs_file_remove_dir(dir) != 0 || bs_file_exists(dir))
        return false;
    printf("files: removed %s\n", dir);
    return true;
}

} // namespace app
