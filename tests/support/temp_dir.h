// SPDX-License-Identifier: MIT
// A scratch directory under $TMPDIR (or /tmp) for one test, removed with
// everything in it when the object goes away. Tests touch files only here.
#ifndef BASESVC_TESTS_SUPPORT_TEMP_DIR_H
#define BASESVC_TESTS_SUPPORT_TEMP_DIR_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/file_status.h"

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
            remove_tree(path_.substr(0, path_.size() - 1));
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
    // Depth first, never following a link. (Not nftw: it reads each entry
    // with lstat, which fails past 2038 in a program with a 32-bit time_t.)
    static void remove_tree(const std::string &path)
    {
        if (S_ISDIR(file_mode(path))) {
            std::vector<std::string> names;
            if (DIR *stream = opendir(path.c_str())) {
                while (const dirent *entry = readdir(stream)) {
                    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                        names.push_back(entry->d_name);
                }
                closedir(stream);
            }
            for (const std::string &name : names)
                remove_tree(path + "/" + name);
        }
        ::remove(path.c_str());
    }

    std::string path_;
};

} // namespace bs_test

#endif
