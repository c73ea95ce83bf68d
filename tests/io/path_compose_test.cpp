// SPDX-License-Identifier: MIT
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "io/path_compose.h"

using bs_internal::compose_path;

namespace
{

// Checks compose_path, which joins a list of C strings into a fixed array of BS_PATH_MAX bytes and
// returns whether they fit. Several tests first fill the array with a non-zero byte, so zeros
// found by the helper here must have been written by the call. The length tests take one text on
// each side of the limit and move the split point through it.
bool all_zero(const char *bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] != 0)
            return false;
    }
    return true;
}

TEST(PathCompose, JoinsPiecesWithNothingBetween)
{
    char out[BS_PATH_MAX];
    ASSERT_TRUE(compose_path(out, {"/data/", "log", "/", "a.txt"}));
    EXPECT_STREQ(out, "/data/log/a.txt");
}

TEST(PathCompose, ZeroFillsAfterTheTerminator)
{
    char out[BS_PATH_MAX];
    memset(out, 0x5A, sizeof out);
    ASSERT_TRUE(compose_path(out, {"ab", "c"}));
    EXPECT_STREQ(out, "abc");
    // Starts at the terminator, offset 3, and runs to the end of the array.
    EXPECT_TRUE(all_zero(out + 3, sizeof out - 3));
}

TEST(PathCompose, NoPiecesOrEmptyPiecesGiveEmptyPath)
{
    char out[BS_PATH_MAX];
    memset(out, 0x5A, sizeof out);
    // An empty result counts as success; a refusal also zeroes the array, so only the return value
    // tells them apart.
    EXPECT_TRUE(compose_path(out, {}));
    EXPECT_TRUE(all_zero(out, sizeof out));
    EXPECT_TRUE(compose_path(out, {"", ""}));
    EXPECT_TRUE(all_zero(out, sizeof out));
}

// Where the limit falls must not depend on how the text is split into pieces.
TEST(PathCompose, AcceptsExactly259CharactersHoweverSplit)
{
    const std::string full(BS_PATH_MAX - 1, 'p');
    // Since 7 * 37 = 259, the splits include both ends, where one piece is empty.
    for (size_t split = 0; split <= full.size(); split += 37) {
        const std::string head = full.substr(0, split);
        const std::string tail = full.substr(split);
        char out[BS_PATH_MAX];
        ASSERT_TRUE(compose_path(out, {head.c_str(), tail.c_str()})) << "split at " << split;
        EXPECT_EQ(std::string(out), full);
    }
}

TEST(PathCompose, RefusesMoreThan259CharactersHoweverSplitAndLeavesOutEmpty)
{
    // One character too many: the text alone fills the array and leaves no room for the
    // terminator.
    const std::string full(BS_PATH_MAX, 'p');
    for (size_t split = 0; split <= full.size(); split += 37) {
        const std::string head = full.substr(0, split);
        const std::string tail = full.substr(split);
        char out[BS_PATH_MAX];
        memset(out, 0x5A, sizeof out);
        EXPECT_FALSE(compose_path(out, {head.c_str(), "", tail.c_str()})) << "split at " << split;
        // Nothing of the head may remain, even when it would have fitted by itself.
        EXPECT_TRUE(all_zero(out, sizeof out)) << "split at " << split;
    }
}

TEST(PathCompose, RefusesAFarLongerPiece)
{
    const std::string huge(5000, 'q');
    char out[BS_PATH_MAX];
    // The first piece fits, so the refusal comes after a valid start and must still leave an empty
    // string.
    EXPECT_FALSE(compose_path(out, {"/", huge.c_str()}));
    EXPECT_STREQ(out, "");
}

} // namespace
