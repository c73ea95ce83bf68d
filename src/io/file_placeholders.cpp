// SPDX-License-Identifier: MIT
#include "basesvc.h"

// Reserved names with C++ linkage: applications link against them, but they
// have never done anything, and callers rely on the failure result.

int bs_delete_file(const char *)
{
    return -1;
}

int bs_create_dir(const char *)
{
    return -1;
}

int bs_copy_file(const char *, const char *)
{
    return -1;
}

int bs_rename_file_or_dir(const char *, const char *)
{
    return -1;
}
