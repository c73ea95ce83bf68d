// SPDX-License-Identifier: MIT
// A scratch directory under $TMPDIR (or /tmp) for one test, removed with
// everything in it when the object goes away. Tests touch files only here.
#ifndef BASESVC_TESTS_SUPPORT_TEMP_DIR_H
#define BASESVC_TESTS_SUPPORT_TEMP_DIR_H

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace bs_test
{

class TempDir
{
public:
    TempDir()
    {
        const char *base = getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/basesvc-XXXXXX";
        if (mkdtemp(&pattern[0]) != nullptr)
            path_ = pattern + "/";
    }
    ~TempDir()
    {
        if (!path_.empty())
            nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    // The directory with a trailing '/'; empty when it could not be made.
    const std::string &path() const
    {
        return path_;
    }

    // Writes bytes (embedded NULs included) to name inside the directory.
    bool write_file(const std::string &name, const std::string &bytes) const
    {
        FILE *file = fopen((path_ + name).c_str(), "wb");
        if (file == nullptr)
            return false;
        const bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        return fclose(file) == 0 && ok;
    }

private:
    static int remove_entry(const char *path, const struct stat *, int, struct FTW *)
    {
        ::remove(path);
        return 0;
    }

    std::string path_;
};

} // namespace bs_test

#endif
