// SPDX-License-Identifier: MIT
// config.ini is judged by name before it is opened, and again through the
// descriptor after. Judging first keeps the load from opening a FIFO at all:
// opening one would release a writer blocked waiting for a reader. Judging
// again catches a regular file replaced by something else between the two
// steps.
//
// open is interposed so that a case can act just before the load opens the
// file: the library's call binds to the definitions below (one for each
// entry a 32-bit build may bind to), which run the armed hook and then open.
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/config_fixture.h"
#include "support/child_process.h"
#include "support/open_descriptors.h"

namespace
{
// Runs before the C library's open while it is set, with the path opened.
std::function<void(const char *)> g_before_open;
} // namespace

namespace
{
// Opens through the system call, so that it needs neither entry of the C
// library, with large-file access as open64 gives (O_LARGEFILE is 0 where
// off_t is 64 bits anyway).
int open_after_hook(const char *path, int flags, va_list rest)
{
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(rest, int)) : 0;
    if (g_before_open)
        g_before_open(path);
    return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags | O_LARGEFILE, mode));
}
} // namespace

extern "C" int open_plain(const char *path, int flags, ...) __asm__("open");
extern "C" int open_plain(const char *path, int flags, ...)
{
    va_list rest;
    va_start(rest, flags);
    const int fd = open_after_hook(path, flags, rest);
    va_end(rest);
    return fd;
}

extern "C" int open_large(const char *path, int flags, ...) __asm__("open64");
extern "C" int open_large(const char *path, int flags, ...)
{
    va_list rest;
    va_start(rest, flags);
    const int fd = open_after_hook(path, flags, rest);
    va_end(rest);
    return fd;
}

namespace
{

using ConfigOpen = ConfigFixture;

// Whether anything opened the file an inotify watch was put on.
class OpenWatch
{
public:
    explicit OpenWatch(const std::string &path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        watching_ = fd_ >= 0 && inotify_add_watch(fd_, path.c_str(), IN_OPEN) >= 0;
    }
    ~OpenWatch()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    OpenWatch(const OpenWatch &) = delete;
    OpenWatch &operator=(const OpenWatch &) = delete;

    bool watching() const
    {
        return watching_;
    }
    bool opened() const
    {
        alignas(inotify_event) char events[4096];
        return read(fd_, events, sizeof events) > 0;
    }

private:
    int fd_;
    bool watching_ = false;
};

TEST_F(ConfigOpen, AFifoIsJudgedWithoutBeingOpened)
{
    const std::string fifo = dir_.path() + "fifo";
    const std::string config = dir_.path() + "config.ini";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    for (const bool through_link : {false, true}) {
        SCOPED_TRACE(through_link ? "link to a FIFO" : "FIFO");
        remove(config.c_str());
        ASSERT_EQ(through_link ? symlink("fifo", config.c_str()) : rename(fifo.c_str(), config.c_str()), 0);
        const OpenWatch watch(through_link ? fifo : config);
        ASSERT_TRUE(watch.watching());
        EXPECT_EQ(bs_config_init(), -1);
        EXPECT_EQ(g_config, nullptr);
        EXPECT_FALSE(watch.opened());
        if (!through_link) {
            ASSERT_EQ(rename(config.c_str(), fifo.c_str()), 0);
        }
    }
}

// Each replacement runs in a bounded child: a load that read /dev/zero would
// never end.
TEST_F(ConfigOpen, ARegularFileReplacedJustBeforeTheOpenIsRefused)
{
    const std::string config = dir_.path() + "config.ini";
    const std::string stand_in = dir_.path() + "stand_in";
    const struct {
        const char *what;
        std::function<bool()> make_stand_in;
    } cases[] = {
        {"FIFO", [&] { return mkfifo(stand_in.c_str(), 0644) == 0; }},
        {"link to /dev/zero", [&] { return symlink("/dev/zero", stand_in.c_str()) == 0; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(write_config("name=value\n"));
        ASSERT_TRUE(c.make_stand_in());
        const int status = bs_test::child_status([&] {
            const int descriptors = bs_test::open_descriptor_count();
            bool replaced = false;
            g_before_open = [&](const char *path) {
                if (!replaced && strcmp(path, config.c_str()) == 0)
                    replaced = rename(stand_in.c_str(), config.c_str()) == 0;
            };
            const int result = bs_config_init();
            g_before_open = nullptr;
            if (!replaced)
                return 100;
            if (bs_test::open_descriptor_count() != descriptors)
                return 2;
            return result == -1 && g_config == nullptr && g_config_num == 0 ? 0 : 1;
        });
        EXPECT_NE(status, bs_test::kChildHung) << "the load read what replaced the file";
        EXPECT_EQ(status, 0);
        remove(config.c_str());
        remove(stand_in.c_str());
    }
}

} // namespace
