// SPDX-License-Identifier: MIT
// basesvc-config-check FILE: names each line of a config.ini that the
// library's loader reads differently from what it looks like. Exit status 0
// when there is nothing to say, 1 when there is, 2 when the file cannot be
// read.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config_check.h"

namespace
{

constexpr int kClean = 0;
constexpr int kFindings = 1;
constexpr int kUnreadable = 2;

int unreadable(const char *path, const char *cause)
{
    fprintf(stderr, "basesvc-config-check: %s: %s\n", path, cause);
    return kUnreadable;
}

// The loader reads a regular file only (a FIFO or a device would block it or
// never end), so the check refuses the same; opened without blocking, so that
// a FIFO is refused rather than waited on.
int read_file(const char *path, std::string &text)
{
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return unreadable(path, strerror(errno));
    struct stat status;
    FILE *file = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) ? fdopen(fd, "rb") : nullptr;
    if (file == nullptr) {
        close(fd);
        return unreadable(path, "not a regular file, which the loader refuses");
    }
    char buffer[4096];
    size_t length;
    while ((length = fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, length);
    const bool failed = ferror(file) != 0;
    fclose(file);
    return failed ? unreadable(path, "read error") : kClean;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2 || argv[1][0] == '-') {
        fprintf(stderr, "usage: basesvc-config-check FILE\n");
        return kUnreadable;
    }
    std::string text;
    if (const int status = read_file(argv[1], text); status != kClean)
        return status;
    const auto findings = bs_config_check::check_config_text(text);
    for (const auto &finding : findings)
        printf("%s:%d: %s\n", argv[1], finding.line, finding.text.c_str());
    return findings.empty() ? kClean : kFindings;
}
