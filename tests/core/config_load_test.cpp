// SPDX-License-Identifier: MIT
// The loader reads a stream twice, counting and then filling. Neither pass
// needs anything after the last item the table can hold, so neither may read
// further: a stream that delivers items for ever still loads. A stream that
// fails part of the way, in either pass or at the rewind between them, fails
// the load and leaves no table.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "basesvc.h"
#include "core/config_load.h"

namespace
{

// An endless config.ini: "k0=0\n", "k1=1\n", ... It counts the bytes the
// loader takes and gives up, reporting end of file, after kGiveUpBytes, so
// that a loader that reads to the end fails instead of running for ever.
struct EndlessItems {
    static constexpr size_t kGiveUpBytes = 8u << 20;
    size_t delivered = 0;
    unsigned long next_item = 0;
    std::string pending;

    static ssize_t read(void *cookie, char *buffer, size_t size)
    {
        auto &self = *static_cast<EndlessItems *>(cookie);
        if (self.delivered >= kGiveUpBytes)
            return 0;
        size_t filled = 0;
        while (filled < size) {
            if (self.pending.empty()) {
                self.pending = "k" + std::to_string(self.next_item) + "=" + std::to_string(self.next_item) + "\n";
                ++self.next_item;
            }
            const size_t take = std::min(size - filled, self.pending.size());
            memcpy(buffer + filled, self.pending.data(), take);
            self.pending.erase(0, take);
            filled += take;
        }
        self.delivered += filled;
        return static_cast<ssize_t>(filled);
    }
    // The loader rewinds between its passes.
    static int seek(void *cookie, off64_t *offset, int whence)
    {
        auto &self = *static_cast<EndlessItems *>(cookie);
        if (*offset != 0 || whence != SEEK_SET)
            return -1;
        self.next_item = 0;
        self.pending.clear();
        return 0;
    }
};

// A read-only stream over one of the config.ini stand-ins above.
template <typename Items> FILE *stream_over(Items &items)
{
    cookie_io_functions_t functions{};
    functions.read = Items::read;
    functions.seek = Items::seek;
    return fopencookie(&items, "r", functions);
}

TEST(ConfigLoad, StopsReadingOnceTheTableIsFull)
{
    EndlessItems items;
    FILE *stream = stream_over(items);
    ASSERT_NE(stream, nullptr);
    bs_config_unit();
    EXPECT_EQ(bs_internal::config_load_stream(stream), 0);
    fclose(stream);
    EXPECT_EQ(g_config_num, BS_CONFIG_MAX_ITEMS);
    EXPECT_STREQ(g_config[0].key, "k0");
    EXPECT_STREQ(g_config[BS_CONFIG_MAX_ITEMS - 1].value, "99");
    // Two passes over 100 short lines, each through one stdio buffer at most.
    EXPECT_LT(items.delivered, 2u * (BUFSIZ + 1024));
    bs_config_unit();
}

// A config.ini of three items whose device fails at a chosen point: the n-th
// read call, or the rewind.
struct FailingItems {
    static constexpr char kText[] = "a=1\nb=2\nc=3\n";
    int fail_at_read = 0;
    bool fail_seek = false;
    int reads = 0;
    size_t offset = 0;

    // One line per call, so a failure can land inside either pass.
    static ssize_t read(void *cookie, char *buffer, size_t size)
    {
        auto &self = *static_cast<FailingItems *>(cookie);
        if (++self.reads == self.fail_at_read) {
            errno = EIO;
            return -1;
        }
        const char *rest = kText + self.offset;
        const char *end = strchr(rest, '\n');
        const size_t line = end == nullptr ? 0 : static_cast<size_t>(end - rest) + 1;
        const size_t take = std::min(size, line);
        memcpy(buffer, rest, take);
        self.offset += take;
        return static_cast<ssize_t>(take);
    }
    static int seek(void *cookie, off64_t *offset, int whence)
    {
        auto &self = *static_cast<FailingItems *>(cookie);
        if (self.fail_seek || *offset != 0 || whence != SEEK_SET)
            return -1;
        self.offset = 0;
        return 0;
    }
};

TEST(ConfigLoad, AReadErrorInEitherPassOrAFailedRewindFailsTheLoad)
{
    // Reads 1-4 are the counting pass (three lines, then end of file), reads
    // 5-8 the filling pass.
    const struct {
        const char *what;
        int fail_at_read;
        bool fail_seek;
        int expected;
    } cases[] = {
        {"no failure", 0, false, 0},
        {"first read of the counting pass", 1, false, -1},
        {"inside the counting pass", 3, false, -1},
        {"the rewind", 0, true, -1},
        {"first read of the filling pass", 5, false, -1},
        {"inside the filling pass", 7, false, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FailingItems items;
        items.fail_at_read = c.fail_at_read;
        items.fail_seek = c.fail_seek;
        FILE *stream = stream_over(items);
        ASSERT_NE(stream, nullptr);
        bs_config_unit();
        EXPECT_EQ(bs_internal::config_load_stream(stream), c.expected);
        fclose(stream);
        if (c.expected == 0) {
            EXPECT_EQ(g_config_num, 3);
        } else {
            EXPECT_EQ(g_config, nullptr);
            EXPECT_EQ(g_config_num, 0);
        }
        bs_config_unit();
    }
}

} // namespace
