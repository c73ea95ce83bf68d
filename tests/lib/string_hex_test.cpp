// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "basesvc.h"

namespace
{

// strtol in base 16 is the oracle for single digits; in the C locale
// isxdigit accepts exactly 0-9, a-f and A-F.
int reference_digit(int byte)
{
    // isxdigit takes only values an unsigned char can hold, or EOF, so callers pass 0 to 255 and
    // not a sign-extended char.
    if (!isxdigit(byte))
        return -1;
    const char text[2] = {static_cast<char>(byte), '\0'};
    return static_cast<int>(strtol(text, nullptr, 16));
}

TEST(HexDigit, EveryByteAndOnlyTheLowEightBitsCount)
{
    for (int byte = 0; byte < 256; ++byte) {
        const int expected = reference_digit(byte);
        for (int high = -3; high <= 3; ++high) {
            // Unsigned arithmetic lets a negative high wrap instead of shifting the value by hand:
            // byte 0x41 with high -1 gives 65 - 256 = -191, whose low eight bits are still 0x41,
            // so the digit expected is 10.
            const int ch = static_cast<int>(static_cast<unsigned int>(byte) + static_cast<unsigned int>(high) * 256u);
            ASSERT_EQ(Lib_changeCharacterToBinary(ch), expected) << "ch " << ch;
        }
        ASSERT_EQ(Lib_changeCharacterToBinary(static_cast<signed char>(byte)), expected) << "byte " << byte;
    }
}

constexpr unsigned char kCanary = 0xA5;

struct HexCase {
    const char *hex;
    int nbytes;
    std::string written;
    // Counts hex characters read, not bytes written: "1A2" yields two bytes but consumes 3.
    int consumed;
};

TEST(HexText, Cases)
{
    // nbytes caps the bytes written, and zero or less writes nothing. A last digit without a
    // partner fills the high half, so "1A2" ends in 0x20, while "1Ax2" stops at the x after 2
    // characters.
    const HexCase cases[] = {
        {"1A2b3C", 3, "\x1A\x2B\x3C", 6},
        {"1A2b3C", 2, "\x1A\x2B", 4},
        {"1A2b3C", 10, "\x1A\x2B\x3C", 6},
        {"1A2", 5, std::string("\x1A\x20", 2), 3},
        {"1Ax2", 5, "\x1A", 2},
        {"G1", 5, "", 0},
        {"", 5, "", 0},
        {"a", 1, "\xA0", 1},
        {"ff00", 2, std::string("\xFF\x00", 2), 4},
        {"1A2b", 0, "", 0},
        {"1A2b", -1, "", 0},
        {"1A2b", INT32_MIN, "", 0},
    };
    for (const HexCase &c : cases) {
        unsigned char out[8];
        memset(out, kCanary, sizeof out);
        EXPECT_EQ(Lib_changeStringsToBinary(c.hex, out, c.nbytes), c.consumed) << '"' << c.hex << "\" " << c.nbytes;
        std::string expected = c.written;
        // Padding to the full buffer makes the comparison cover the bytes past the result as well.
        expected.resize(sizeof out, static_cast<char>(kCanary));
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out), sizeof out), expected)
            << '"' << c.hex << "\" " << c.nbytes;
    }
}

} // namespace
