// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basesvc.h"

namespace
{

constexpr unsigned char kCanary = 0xA5;
constexpr size_t kOutSize = 16;

using Bytes = std::string;

struct TokenCase {
    Bytes str;
    const char *delimiters;
    unsigned int out_size;
    Bytes written; // every byte the call writes into out; canary after it
    // The offset is past the delimiters that follow the token, so "  ab, cd" gives 6, the c, and
    // "ab,," gives null because no token remains.
    int next;      // offset of the result in str, -1 for null
};

TEST(StringToken, Cases)
{
    // The bytes written number the smaller of token length plus one and out_size. A short buffer
    // cuts the copy but not the scan: "ab, cd" with size 2 stores only "a", yet the result is
    // still offset 4.
    const TokenCase cases[] = {
        {"  ab, cd", " ,", kOutSize, Bytes("ab\0", 3), 6},
        {"abc", " ,", kOutSize, Bytes("abc\0", 4), -1},
        {"ab, cd", " ,", 2, Bytes("a\0", 2), 4},
        {"ab, cd", " ,", 1, Bytes("\0", 1), 4},
        {"ab, cd", " ,", 0, "", 4},
        {"   ", " ,", kOutSize, Bytes("\0", 1), -1},
        {"", " ,", kOutSize, Bytes("\0", 1), -1},
        {"ab,,", " ,", kOutSize, Bytes("ab\0", 3), -1},
        {"a b", "", kOutSize, Bytes("a b\0", 4), -1},
        // The delimiter byte cuts the pair C4 2C; its lead byte is not copied.
        {"a\xC4,x", ",", kOutSize, Bytes("a\0\0", 3), 3},
        {"\xC4\xE3,x", ",", kOutSize, Bytes("\xC4\xE3\0", 3), 3},
        {"\xC4\xE3z,x", ",", 3, Bytes("\xC4\xE3\0", 3), 4},
        {"a\xC4\xE3,x", ",", 3, Bytes("a\0\0", 3), 4},
    };
    for (const TokenCase &c : cases) {
        // Four bytes more than the largest out_size, so that a write past the limit lands on
        // canary.
        char out[kOutSize + 4];
        memset(out, kCanary, sizeof out);
        const char *next = Lib_extractToken(c.str.c_str(), c.delimiters, out, c.out_size);
        Bytes expected = c.written;
        expected.resize(sizeof out, static_cast<char>(kCanary));
        EXPECT_EQ(Bytes(out, sizeof out), expected) << '"' << c.str << "\" out_size " << c.out_size;
        EXPECT_EQ(next, c.next < 0 ? nullptr : c.str.c_str() + c.next) << '"' << c.str << '"';
    }
}

TEST(StringToken, WalkDeliversEveryTokenTheLastWithNull)
{
    const char text[] = "  alpha  beta,gamma ";
    std::vector<std::string> tokens;
    const char *at = text;
    char out[kOutSize];
    // The last token arrives together with the null result, so it has to be stored before the loop
    // tests the pointer. The trailing space in the text must not add an empty fourth token.
    do {
        at = Lib_extractToken(at, " ,", out, sizeof out);
        tokens.emplace_back(out);
    } while (at != nullptr);
    EXPECT_EQ(tokens, (std::vector<std::string>{"alpha", "beta", "gamma"}));
}

TEST(StringToken, NullStringGivesOneZeroByteWhateverTheSize)
{
    // A null string stores its zero byte even at size 0, where a real string writes nothing, so
    // out must have room for one byte. Size 5 exceeds the array, which holds only because a single
    // byte is written.
    for (unsigned int out_size : {0u, 1u, 5u}) {
        char out[4];
        memset(out, kCanary, sizeof out);
        EXPECT_EQ(Lib_extractToken(nullptr, " ", out, out_size), nullptr);
        EXPECT_EQ(Bytes(out, sizeof out), Bytes("\0\xA5\xA5\xA5", 4)) << "out_size " << out_size;
    }
}

} // namespace
