// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "basesvc.h"

namespace
{

constexpr unsigned char kCanary = 0xA5;
constexpr size_t kRoom = 16;

using Bytes = std::string;

// dst starts as canary bytes, so the bytes a call writes are told apart from
// the ones it leaves; each expectation lists all kRoom bytes.
Bytes canary_from(size_t written, const Bytes &prefix)
{
    Bytes expected = prefix;
    expected.resize(written, '\0');
    expected.resize(kRoom, static_cast<char>(kCanary));
    return expected;
}

struct CopyCase {
    Bytes src;
    unsigned int n;
    Bytes written;
};

TEST(StringCopy, DoubleByteCopyCases)
{
    const CopyCase cases[] = {
        {"abcdef", 4, Bytes("abc\0", 4)},
        {"abc", 8, Bytes("abc\0\0\0\0\0", 8)},
        {"abc", 1, Bytes("\0", 1)},
        {"abc", 0, ""},
        {"", 3, Bytes("\0\0\0", 3)},
        {"\xC4\xE3\xBA\xC3", 4, Bytes("\xC4\xE3\0\0", 4)},
        {"\xC4\xE3\xBA\xC3", 5, Bytes("\xC4\xE3\xBA\xC3\0", 5)},
        {"\xC4\xE3\xBA\xC3", 3, Bytes("\xC4\xE3\0", 3)},
        {"\xC4\xE3\xBA\xC3", 2, Bytes("\0\0", 2)},
        {"a\xC4\xE3", 3, Bytes("a\0\0", 3)},
        {"\xFF\xFF\xFF", 3, Bytes("\xFF\xFF\0", 3)},
        {"\x80\x41", 3, Bytes("\x80\x41\0", 3)},
        {"\xFE\x41", 3, Bytes("\xFE\x41\0", 3)},
        {"\x7F\x41", 2, Bytes("\x7F\0", 2)},
        // A lead byte with only the terminator after it is not copied.
        {"a\xC4", 4, Bytes("a\0\0\0", 4)},
        {"\xC4", 3, Bytes("\0\0\0", 3)},
    };
    for (const CopyCase &c : cases) {
        char dst[kRoom];
        memset(dst, kCanary, sizeof dst);
        EXPECT_EQ(Lib_strncpy(dst, c.src.c_str(), c.n), dst);
        EXPECT_EQ(Bytes(dst, sizeof dst), canary_from(c.n, c.written)) << "src of " << c.src.size() << " n " << c.n;
    }
}

// The source ends at the last byte of a readable page followed by one that
// faults, so a copy reading past the terminator does not survive.
class StringCopyAtPageEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void *map = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(map, MAP_FAILED);
        base_ = static_cast<char *>(map);
        ASSERT_EQ(mprotect(base_ + page_, page_, PROT_NONE), 0);
    }
    void TearDown() override
    {
        if (base_ != nullptr)
            munmap(base_, 2 * page_);
    }
    const char *text_at_end(const Bytes &text)
    {
        char *start = base_ + page_ - text.size() - 1;
        memcpy(start, text.c_str(), text.size() + 1);
        return start;
    }
    size_t page_ = 0;
    char *base_ = nullptr;
};

TEST_F(StringCopyAtPageEnd, LoneLeadByteBeforeTheTerminatorIsNotFollowed)
{
    char dst[kRoom];
    memset(dst, kCanary, sizeof dst);
    Lib_strncpy(dst, text_at_end("ab\xC4"), 8);
    EXPECT_EQ(Bytes(dst, sizeof dst), canary_from(8, "ab"));

    strcpy(dst, "x");
    Lib_strcatn(dst, text_at_end("\xC4"), 6);
    EXPECT_EQ(Bytes(dst, 6), Bytes("x\0\0\0\0\0", 6));
}

size_t character_width(const Bytes &text, size_t at)
{
    const bool lead = static_cast<signed char>(text[at]) < -1;
    return lead && at + 1 < text.size() ? 2 : 1;
}

// Over random text of pairs and single bytes, every copy must be the longest
// whole-character prefix of src that leaves room for the terminator, followed
// by zeros up to exactly n bytes.
TEST(StringCopy, RandomTextKeepsPairsWholeAndWritesExactlyN)
{
    const char alphabet[] = "aZ\x7F\x80\xC4\xE3\xFE\xFF";
    std::mt19937 rng(7);
    for (int round = 0; round < 20000; ++round) {
        Bytes src(std::uniform_int_distribution<size_t>(0, 10)(rng), ' ');
        for (char &c : src)
            c = alphabet[std::uniform_int_distribution<size_t>(0, sizeof alphabet - 2)(rng)];
        const unsigned int n = std::uniform_int_distribution<unsigned int>(0, 13)(rng);
        size_t fits = 0;
        while (fits < src.size()) {
            const size_t width = character_width(src, fits);
            const bool lone_lead = width == 1 && static_cast<signed char>(src[fits]) < -1;
            if (lone_lead || fits + width + 1 > n)
                break;
            fits += width;
        }
        char dst[kRoom];
        memset(dst, kCanary, sizeof dst);
        Lib_strncpy(dst, src.c_str(), n);
        ASSERT_EQ(Bytes(dst, sizeof dst), canary_from(n, src.substr(0, fits))) << "round " << round << " n " << n;
    }
}

struct AppendCase {
    const char *dst;
    const char *src;
    int dst_size;
    Bytes after; // the first bytes of dst after the call; canary follows
};

TEST(StringAppend, Cases)
{
    const AppendCase cases[] = {
        {"ab", "cdef", 5, Bytes("abcd\0", 5)},     {"ab", "cdef", 10, Bytes("abcdef\0\0\0\0", 10)},
        {"abcd", "x", 4, Bytes("abcd\0", 5)},      {"abcd", "x", 3, Bytes("abcd\0", 5)},
        {"ab", "c", 3, Bytes("ab\0", 3)},          {"ab", "c", 0, Bytes("ab\0", 3)},
        {"ab", "c", -1, Bytes("ab\0", 3)},         {"ab", "c", INT32_MIN, Bytes("ab\0", 3)},
        {"ab", "\xC4\xE3", 4, Bytes("ab\0\0", 4)}, {"ab", "\xC4\xE3", 5, Bytes("ab\xC4\xE3\0", 5)},
        {"", "xyz", 3, Bytes("xy\0", 3)},
    };
    for (const AppendCase &c : cases) {
        char dst[kRoom];
        memset(dst, kCanary, sizeof dst);
        strcpy(dst, c.dst);
        EXPECT_EQ(Lib_strcatn(dst, c.src, c.dst_size), dst);
        EXPECT_EQ(Bytes(dst, sizeof dst), canary_from(c.after.size(), c.after))
            << '"' << c.dst << "\" + \"" << c.src << "\" size " << c.dst_size;
    }
}

} // namespace
