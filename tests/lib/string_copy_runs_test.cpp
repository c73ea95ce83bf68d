// SPDX-License-Identifier: MIT
// Lib_strncpy copies the text with the C library's string functions and
// then mends a lead byte left alone at its end. These tests hold it to the
// plain character-by-character copy over long texts and every kind of end,
// and check that it reads nothing past the terminator.
#include <cstring>
#include <random>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "basesvc.h"

namespace
{

using Bytes = std::string;

// The copy one character at a time: a single byte needs room for itself and
// the terminator, a pair for both its bytes and the terminator, and a lead
// byte right before the terminator is dropped. The rest up to n is zeroed.
Bytes reference_copy(const Bytes &src, unsigned int n)
{
    Bytes out;
    size_t at = 0;
    unsigned int room = n;
    while (at < src.size() && src[at] != '\0') {
        const bool lead = static_cast<signed char>(src[at]) < -1;
        const unsigned int width = lead ? 2 : 1;
        if ((lead && (at + 1 >= src.size() || src[at + 1] == '\0')) || room <= width)
            break;
        out.append(src, at, width);
        at += width;
        room -= width;
    }
    out.append(room, '\0');
    return out;
}

// Mostly ASCII, with a double-byte character or a 0xFF now and then, so that
// runs of every length end at every offset within a 64-byte block.
Bytes mostly_ascii_text(std::mt19937 &rng, size_t length, unsigned int special_per_mille)
{
    Bytes text(length, 'a');
    std::uniform_int_distribution<int> ascii(1, 0x7F);
    std::uniform_int_distribution<unsigned int> odds(0, 999);
    for (size_t i = 0; i < length; ++i) {
        text[i] = static_cast<char>(ascii(rng));
        if (odds(rng) < special_per_mille)
            text[i] = odds(rng) % 2 == 0 ? '\xFF' : '\xC4';
    }
    return text;
}

TEST(StringCopyRuns, LongTextsMatchTheCharacterByCharacterCopy)
{
    std::mt19937 rng(20240609u);
    constexpr size_t kCanaryRoom = 16;
    for (int round = 0; round < 4000; ++round) {
        // Up to several blocks of the widest vectors, so that the C
        // library's copy, terminator search and zero fill each end at every
        // offset within a block, on a single byte and on a pair.
        const size_t length = std::uniform_int_distribution<size_t>(0, 1200)(rng);
        const unsigned int per_mille = round % 3 == 0 ? 0 : (round % 3 == 1 ? 10 : 150);
        const Bytes src = mostly_ascii_text(rng, length, per_mille);
        const unsigned int n = std::uniform_int_distribution<unsigned int>(0, 1300)(rng);
        Bytes dst(n + kCanaryRoom, '\x5A');
        Lib_strncpy(&dst[0], src.c_str(), n);
        ASSERT_EQ(dst.substr(0, n), reference_copy(src, n)) << "round " << round;
        ASSERT_EQ(dst.substr(n), Bytes(kCanaryRoom, '\x5A')) << "round " << round;
    }
}

// Runs of lead bytes pair up from their start, whatever byte comes before
// them, so the copy's end depends on where a run starts and where the
// terminator or n cuts it: every start, run length and cut.
TEST(StringCopyRuns, RunsOfLeadBytesCutAtEveryPlace)
{
    const Bytes leads = "\x80\xFE\xC4\x81\xA0\xFD\x9F";
    const Bytes befores[] = {"", "a", "\xFF", Bytes("\xC4") + "a", "\xC4\xFF", "ab"};
    for (const Bytes &before : befores) {
        for (size_t run = 0; run <= leads.size(); ++run) {
            for (const Bytes after : {"", "z", "\xFF"}) {
                const Bytes src = before + leads.substr(0, run) + after;
                for (unsigned int n = 0; n <= src.size() + 2; ++n) {
                    Bytes dst(n + 1, '\x5A');
                    Lib_strncpy(&dst[0], src.c_str(), n);
                    EXPECT_EQ(dst.substr(0, n), reference_copy(src, n))
                        << "before " << before.size() << " run " << run << " after " << after.size() << " n " << n;
                    EXPECT_EQ(dst[n], '\x5A');
                }
            }
        }
    }
}

// The text ends right before an inaccessible page: a copy that read one byte
// past the terminator would fault.
TEST(StringCopyRuns, ReadsNothingPastTheTerminator)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void *mapping = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    char *const guard = static_cast<char *>(mapping) + page;
    ASSERT_EQ(mprotect(guard, page, PROT_NONE), 0);
    std::mt19937 rng(5u);
    for (size_t length : {0u, 1u, 7u, 8u, 63u, 64u, 65u, 200u, 1000u}) {
        const Bytes text = mostly_ascii_text(rng, length, 0);
        char *const src = guard - length - 1;
        memcpy(src, text.c_str(), length + 1);
        for (unsigned int n : {0u, 1u, 2u, 64u, 65u, 100u, 1001u, 4096u}) {
            Bytes dst(n, '\x5A');
            Lib_strncpy(&dst[0], src, n);
            EXPECT_EQ(dst, reference_copy(text, n)) << "length " << length << " n " << n;
        }
    }
    munmap(mapping, 2 * page);
}

} // namespace
