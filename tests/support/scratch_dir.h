// SPDX-License-Identifier: MIT
#ifndef BASESVC_TESTS_SUPPORT_SCRATCH_DIR_H
#define BASESVC_TESTS_SUPPORT_SCRATCH_DIR_H

// Helpers shared by the file and directory tests: the scratch directory by
// entry name, files and directories made in it, and a guard for the working
// directory. A case that needs permission bits to count runs unprivileged
// (support/child_process.h): CI runs as root, which ignores them.

#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/file_status.h"
#include "support/temp_dir.h"

namespace bs_test
{

inline std::string current_dir()
{
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string("<getcwd failed>");
}

inline bool exists_no_follow(const std::string &path)
{
    return bs_test::file_mode(path) != 0;
}

inline bool is_directory(const std::string &path)
{
    return S_ISDIR(bs_test::file_mode(path));
}

inline void write_file(const std::string &path, const char *contents = "x")
{
    FILE *file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    fputs(contents, file);
    fclose(file);
}

inline void make_dir(const std::string &path, mode_t mode = 0755)
{
    ASSERT_EQ(mkdir(path.c_str(), mode), 0) << path;
    // mkdir applies the umask; the tests need the bits they asked for.
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// The shared scratch directory, addressed the way these tests need it: the
// path without its trailing '/', and entries by name.
class ScratchDir
{
public:
    // Empty when the directory could not be made.
    std::string path() const
    {
        const std::string &with_slash = dir_.path();
        return with_slash.empty() ? with_slash : with_slash.substr(0, with_slash.size() - 1);
    }
    std::string operator/(const std::string &name) const
    {
        return dir_.path() + name;
    }
    // Lets an unprivileged child list and reach the entries.
    void open_to_others() const
    {
        chmod(path().c_str(), 0755);
    }

private:
    bs_test::TempDir dir_;
};

// Puts the working directory back however a test ends.
class CwdGuard
{
public:
    CwdGuard() : saved_(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
    ~CwdGuard()
    {
        if (saved_ >= 0) {
            EXPECT_EQ(fchdir(saved_), 0);
            close(saved_);
        }
    }
    CwdGuard(const CwdGuard &) = delete;
    CwdGuard &operator=(const CwdGuard &) = delete;

private:
    int saved_;
};

} // namespace bs_test

#endif
