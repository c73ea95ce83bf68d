// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "basesvc.h"

namespace
{

struct RemoveCase {
    const char *str;
    const char *pattern;
    const char *expected;
};

TEST(StringRemove, Cases)
{
    const RemoveCase cases[] = {
        {"a--b--c", "--", "abc"},
        {"---", "--", "-"},
        {"aaaa", "aa", ""},
        // An occurrence formed by the join at the removal point goes too...
        {"abab", "ab", ""},
        {"aabbab", "ab", "ab"},
        // ...but one that would begin before that point stays.
        {"aabb", "ab", "ab"},
        {"abc", "", "abc"},
        {"abc", "x", "abc"},
        {"ab", "abc", "ab"},
        {"", "a", ""},
        {"", "", ""},
        {"abc", "abc", ""},
        {"x\xC4\xE3y\xC4\xE3", "\xC4\xE3", "xy"},
    };
    for (const RemoveCase &c : cases) {
        char str[32];
        strcpy(str, c.str);
        EXPECT_EQ(Lib_removeString(str, c.pattern), str);
        EXPECT_STREQ(str, c.expected) << '"' << c.str << "\" minus \"" << c.pattern << '"';
    }
}

// Each removal moves the tail through its terminator and no further, so the
// bytes after the original terminator stay as they were.
TEST(StringRemove, WritesNothingBeyondTheOriginalText)
{
    char str[16];
    memset(str, 'Q', sizeof str);
    strcpy(str, "x--y--");
    Lib_removeString(str, "--");
    EXPECT_STREQ(str, "xy");
    EXPECT_EQ(std::string(str + 7, sizeof str - 7), std::string(sizeof str - 7, 'Q'));
}

} // namespace
