// SPDX-License-Identifier: MIT
#ifndef BASESVC_TESTS_SUPPORT_FILE_STATUS_H
#define BASESVC_TESTS_SUPPORT_FILE_STATUS_H

// The tests' own look at a file: its type and permission bits, read with
// statx. stat and lstat fill in the file's times too, and a program built
// with a 32-bit time_t gets EOVERFLOW instead for every file made after
// January 2038 (a booted 32-bit kernel with its clock past then shows it);
// statx gives the times in 64 bits on every ABI, so the tests' checks hold
// whatever their time ABI and whatever the date.
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace bs_test
{

enum class Links { follow, no_follow };

// The mode of the file at path (relative to dir when path is), or 0 when no
// status can be read: every file has a type, so a real mode is never 0.
inline mode_t file_mode(const std::string &path, Links links = Links::no_follow, int dir = AT_FDCWD)
{
    struct statx status;
    const int flags = links == Links::follow ? 0 : AT_SYMLINK_NOFOLLOW;
    if (statx(dir, path.c_str(), flags, STATX_TYPE | STATX_MODE, &status) != 0)
        return 0;
    return status.stx_mode;
}

} // namespace bs_test

#endif
