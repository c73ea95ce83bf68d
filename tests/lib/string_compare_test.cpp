// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <locale.h>
#include <random>
#include <string>
#include <strings.h>

#include "basesvc.h"

namespace
{

struct CompareCase {
    const char *s1;
    const char *s2;
    int n;
    int expected;
};

TEST(StringCompare, BoundedCases)
{
    const CompareCase cases[] = {
        {"Hello", "hELLO", 5, 0}, {"abc", "abd", 2, 0},  {"abc", "abd", 3, -1},     {"abc", "xyz", 0, 0},
        {"", "xyz", 0, 0},        {"abc", "ab", 5, 99},  {"[", "a", 1, -6},         {"Z", "a", 1, 25},
        {"ab", "abc", 5, -99},    {"abc", "ABC", -1, 0}, {"abc", "abd", -1, -1},    {"", "", 3, 0},
        {"\xC4", "a", 1, 99},     {"\xFF", "a", 1, -98}, {"\xFF", "\xFE", 1, -255},
    };
    for (const CompareCase &c : cases)
        EXPECT_EQ(Lib_strnicmp(c.s1, c.s2, c.n), c.expected) << '"' << c.s1 << "\" vs \"" << c.s2 << "\" n " << c.n;
}

TEST(StringCompare, WholeStringCases)
{
    const CompareCase cases[] = {
        {"ab", "ABC", 0, -99}, {"a", "", 0, 97}, {"", "", 0, 0}, {"MiXeD", "mixed", 0, 0}, {"abc", "abD", 0, -1},
    };
    for (const CompareCase &c : cases)
        EXPECT_EQ(Lib_stricmp(c.s1, c.s2), c.expected) << '"' << c.s1 << "\" vs \"" << c.s2 << '"';
}

// lower as the header defines it: the platform's tolower of the byte's
// signed char value, which glibc accepts for -128..255.
int lowered(char byte)
{
    return tolower(static_cast<signed char>(byte));
}

// The expected result, with the C library finding where the strings first
// differ: lowering is a bijection on bytes whichever sign it reports them
// with, so strncasecmp tells equal prefixes as the comparison must, and the
// first difference is the last position of the shortest prefix it finds
// unequal. The result there is lower(a) - lower(b), as the header says.
int expected_strnicmp(const std::string &s1, const std::string &s2, long long n)
{
    const size_t through_end = std::max(s1.size(), s2.size()) + 1;
    const size_t limit = n < 0 ? through_end : std::min(static_cast<size_t>(n), through_end);
    if (strncasecmp(s1.c_str(), s2.c_str(), limit) == 0)
        return 0;
    // Invariant: the prefix of length equal compares equal, that of length
    // unequal does not.
    size_t equal = 0;
    size_t unequal = limit;
    while (unequal - equal > 1) {
        const size_t middle = equal + (unequal - equal) / 2;
        if (strncasecmp(s1.c_str(), s2.c_str(), middle) == 0)
            equal = middle;
        else
            unequal = middle;
    }
    return lowered(s1.c_str()[equal]) - lowered(s2.c_str()[equal]);
}

// Bytes that exercise case folding, characters next to the letters that have
// no case, and the high bytes whose signed value matters, 0xFF (EOF) above all.
const char kAlphabet[] = "aAzZmM[@`{09\x80\x81\xC4\xE3\xFE\xFF";

std::string random_text(std::mt19937 &rng, size_t max_length)
{
    std::uniform_int_distribution<size_t> length(0, max_length);
    std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
    std::string text(length(rng), ' ');
    for (char &c : text)
        c = kAlphabet[pick(rng)];
    return text;
}

// A second string that mostly agrees with the first ignoring case, so that
// comparisons run deep before they find a difference or an end.
std::string near_copy(std::mt19937 &rng, const std::string &text)
{
    std::string copy = text;
    std::uniform_int_distribution<int> percent(0, 99);
    for (char &c : copy) {
        const int roll = percent(rng);
        if (roll < 30)
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        else if (roll < 33)
            c = kAlphabet[static_cast<size_t>(percent(rng)) % (sizeof kAlphabet - 1)];
    }
    if (!copy.empty() && percent(rng) < 20)
        copy.resize(static_cast<size_t>(percent(rng)) % copy.size());
    return copy;
}

int sign(int value)
{
    return (value > 0) - (value < 0);
}

void expect_matches_expected(unsigned seed)
{
    std::mt19937 rng(seed);
    for (int round = 0; round < 20000; ++round) {
        const std::string s1 = random_text(rng, 12);
        const std::string s2 = round % 2 == 0 ? near_copy(rng, s1) : random_text(rng, 12);
        const int longest = static_cast<int>(std::max(s1.size(), s2.size()));
        const int n = std::uniform_int_distribution<int>(-2, longest + 2)(rng);
        const int result = Lib_strnicmp(s1.c_str(), s2.c_str(), n);
        ASSERT_EQ(result, expected_strnicmp(s1, s2, n)) << "seed " << seed << " round " << round << " n " << n;
        ASSERT_EQ(Lib_stricmp(s1.c_str(), s2.c_str()), expected_strnicmp(s1, s2, -1));
        ASSERT_EQ(sign(Lib_strnicmp(s2.c_str(), s1.c_str(), n)), -sign(result));
    }
}

TEST(StringCompare, EveryPairOfBytesMatchesSignedTolower)
{
    for (int a = 1; a < 256; ++a) {
        for (int b = 1; b < 256; ++b) {
            const std::string s1(1, static_cast<char>(a));
            const std::string s2(1, static_cast<char>(b));
            ASSERT_EQ(Lib_strnicmp(s1.c_str(), s2.c_str(), 1), lowered(s1[0]) - lowered(s2[0])) << a << " vs " << b;
        }
    }
}

TEST(StringCompare, MatchesSignedTolowerInTheCLocale)
{
    expect_matches_expected(1);
    expect_matches_expected(2);
}

// tolower follows the thread's locale, so the comparison must agree with the
// expected results in whichever locale the caller has selected.
TEST(StringCompare, MatchesSignedTolowerInUtf8Locale)
{
    const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8 == static_cast<locale_t>(0))
        GTEST_SKIP() << "no C.UTF-8 locale here";
    const locale_t previous = uselocale(utf8);
    expect_matches_expected(3);
    uselocale(previous);
    freelocale(utf8);
}

} // namespace
