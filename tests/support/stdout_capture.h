// SPDX-License-Identifier: MIT
// Captures what the process writes to standard output between construction
// and take(): the stdio buffer is flushed and file descriptor 1 is pointed at
// a temporary file for the duration.
#ifndef BASESVC_TESTS_SUPPORT_STDOUT_CAPTURE_H
#define BASESVC_TESTS_SUPPORT_STDOUT_CAPTURE_H

#include <cstdio>
#include <string>
#include <unistd.h>

namespace bs_test
{

class StdoutCapture
{
public:
    StdoutCapture()
    {
        fflush(stdout);
        file_ = tmpfile();
        saved_fd_ = dup(STDOUT_FILENO);
        if (file_ != nullptr && saved_fd_ >= 0)
            dup2(fileno(file_), STDOUT_FILENO);
    }
    ~StdoutCapture()
    {
        restore();
        if (file_ != nullptr)
            fclose(file_);
    }
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

    // Ends the capture and returns everything written during it.
    std::string take()
    {
        restore();
        std::string text;
        if (file_ == nullptr)
            return text;
        rewind(file_);
        char chunk[4096];
        size_t got;
        while ((got = fread(chunk, 1, sizeof chunk, file_)) > 0)
            text.append(chunk, got);
        return text;
    }

private:
    void restore()
    {
        if (saved_fd_ < 0)
            return;
        fflush(stdout);
        dup2(saved_fd_, STDOUT_FILENO);
        close(saved_fd_);
        saved_fd_ = -1;
    }

    FILE *file_ = nullptr;
    int saved_fd_ = -1;
};

} // namespace bs_test

#endif
