// SPDX-License-Identifier: MIT
// A daemon often runs with its standard input closed; the first descriptor
// it opens is then 0. The load must take that descriptor as the file it is,
// read the configuration and close it again. Closing standard input is for
// a whole process, so the case runs in a child.
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "core/config_fixture.h"
#include "support/child_process.h"

namespace
{
using ConfigStdinClosed = ConfigFixture;

constexpr int kDescriptorZeroTaken = 78;
constexpr int kNotLoaded = 79;
constexpr int kWrongValue = 80;
constexpr int kDescriptorZeroKept = 81;

bool descriptor_is_free(int fd)
{
    return fcntl(fd, F_GETFD) == -1 && errno == EBADF;
}

TEST_F(ConfigStdinClosed, LoadsThroughDescriptorZero)
{
    ASSERT_TRUE(write_config("name=daemon\n"));
    const int status = bs_test::child_status([this] {
        close(STDIN_FILENO);
        if (!descriptor_is_free(STDIN_FILENO))
            return kDescriptorZeroTaken;
        if (bs_config_init() != 0)
            return kNotLoaded;
        if (lookup("name") != "daemon")
            return kWrongValue;
        return descriptor_is_free(STDIN_FILENO) ? 0 : kDescriptorZeroKept;
    });
    ASSERT_NE(status, kDescriptorZeroTaken) << "standard input could not be closed";
    EXPECT_NE(status, kNotLoaded) << "the load failed on descriptor 0";
    EXPECT_NE(status, kWrongValue) << "the load read something else";
    EXPECT_NE(status, kDescriptorZeroKept) << "the load left descriptor 0 open";
    EXPECT_EQ(status, 0);
}
} // namespace
