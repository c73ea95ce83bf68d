// SPDX-License-Identifier: MIT
// bs::config_string and bs::config_int over real config.ini files: the
// string getter as the C one, the integer getter strict where the C one is
// lenient, checked on a table and on generated values.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "basesvc.hpp"
#include "core/config_fixture.h"

namespace
{
class CppConfig : public ConfigFixture
{
protected:
    // Replaces config.ini and drops the loaded table, so the next getter
    // reads the new file.
    void rewrite_config(const std::string &text)
    {
        ASSERT_TRUE(write_config(text));
        bs_config_unit();
    }
};

TEST_F(CppConfig, StringsAsTheFileHoldsThem)
{
    rewrite_config("name=device one\nlog=$logs/a.txt\nempty=\nsixteen_chars_k=x\n");
    EXPECT_EQ(bs::config_string("name"), "device one");
    EXPECT_EQ(bs::config_string("log"), dir_.path() + "logs/a.txt");
    EXPECT_EQ(bs::config_string("empty"), "");
    EXPECT_EQ(bs::config_string("absent"), std::nullopt);
    EXPECT_EQ(bs::config_string("Name"), std::nullopt) << "keys match with case";
    EXPECT_EQ(bs::config_string(std::string("name\0x", 6)), std::nullopt) << "a key with a zero byte matches nothing";
}

TEST_F(CppConfig, NoFileMeansNoValue)
{
    EXPECT_EQ(bs::config_string("name"), std::nullopt);
    EXPECT_EQ(bs::config_int("name"), std::nullopt);
}

TEST_F(CppConfig, IntegersOnlyFromWholeDecimalValues)
{
    const std::string long_max = std::to_string(LONG_MAX);
    const std::string long_min = std::to_string(LONG_MIN);
    // long_max + 1 and long_min - 1: the last digit of both is below 9.
    std::string above = long_max;
    ++above.back();
    std::string below = long_min;
    ++below.back();
    struct Case {
        std::string value;
        std::optional<long> expected;
    };
    const std::vector<Case> cases = {
        {"42", 42L},
        {" 42", 42L},
        {"42 ", 42L},
        {"\t-7\t", -7L},
        {"+5", 5L},
        {"-0", 0L},
        {"007", 7L},
        {long_max, LONG_MAX},
        {long_min, LONG_MIN},
        {above, std::nullopt},
        {below, std::nullopt},
        {"12abc", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-5", std::nullopt},
        {"-+5", std::nullopt},
        {"0x10", std::nullopt},
        {"1 2", std::nullopt},
        {"1e3", std::nullopt},
        {"$5", std::nullopt},
        {"5.0", std::nullopt},
        {"\v5", std::nullopt},
        {"=5", std::nullopt},
        {"#5", std::nullopt},
    };
    std::string file;
    for (size_t i = 0; i < cases.size(); ++i)
        file += "k" + std::to_string(i) + "=" + cases[i].value + "\n";
    rewrite_config(file);
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(bs::config_int("k" + std::to_string(i)), cases[i].expected) << "value '" << cases[i].value << "'";
    EXPECT_EQ(bs::config_int("absent"), std::nullopt);
}

// Generated values with known answers: decimal renderings of random longs
// with random blanks around them must come back, and the same renderings
// with one foreign character put anywhere inside must not.
TEST_F(CppConfig, GeneratedIntegersRoundTrip)
{
    std::mt19937_64 random(20240618);
    const std::string blanks = " \t";
    const std::string foreign = "x.,_#$-+eE\v";
    for (int file_round = 0; file_round < 8; ++file_round) {
        std::vector<std::optional<long>> expected;
        std::vector<std::string> values;
        for (int i = 0; i < BS_CONFIG_MAX_ITEMS; ++i) {
            // Magnitudes of every bit length, so every digit count turns up.
            const unsigned bits = static_cast<unsigned>(random() % 63) + 1;
            long value = static_cast<long>((random() >> (64 - bits)) % static_cast<std::uint64_t>(LONG_MAX));
            if (random() % 2 != 0)
                value = -value;
            std::string text = std::to_string(value);
            if (value >= 0 && random() % 4 == 0)
                text = "+" + text;
            std::optional<long> answer = value;
            if (i % 2 == 1) {
                // Foreign characters inside the digits; a sign right behind
                // the leading sign is just as foreign.
                const size_t at = 1 + random() % text.size();
                text.insert(at, 1, foreign[random() % foreign.size()]);
                answer = std::nullopt;
            }
            const std::string before(random() % 3, blanks[random() % 2]);
            const std::string after(random() % 3, blanks[random() % 2]);
            values.push_back(before + text + after);
            expected.push_back(answer);
        }
        std::string file;
        for (size_t i = 0; i < values.size(); ++i)
            file += "k" + std::to_string(i) + "=" + values[i] + "\n";
        rewrite_config(file);
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(bs::config_int("k" + std::to_string(i)), expected[i]) << "value '" << values[i] << "'";
    }
}
} // namespace
