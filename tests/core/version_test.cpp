// SPDX-License-Identifier: MIT
// The loaded library reports the version of the header it was built with,
// and its number and text name the same version.
#include <gtest/gtest.h>

#include <cstdio>

#include "basesvc.h"

namespace
{

struct Parts {
    unsigned int major;
    unsigned int minor;
    unsigned int patch;
};

Parts parts_of_number(unsigned int hex)
{
    return {hex >> 16, (hex >> 8) & 0xFFu, hex & 0xFFu};
}

TEST(Version, NumberIsTheHeaders)
{
    EXPECT_EQ(bs_version(), static_cast<unsigned int>(BASESVC_VERSION_HEX));
}

TEST(Version, StringIsTheHeaders)
{
    ASSERT_NE(bs_version_string(), nullptr);
    EXPECT_STREQ(bs_version_string(), BASESVC_VERSION_STRING);
}

TEST(Version, NumberAndStringNameTheHeadersParts)
{
    const Parts number = parts_of_number(bs_version());
    EXPECT_EQ(number.major, static_cast<unsigned int>(BASESVC_VERSION_MAJOR));
    EXPECT_EQ(number.minor, static_cast<unsigned int>(BASESVC_VERSION_MINOR));
    EXPECT_EQ(number.patch, static_cast<unsigned int>(BASESVC_VERSION_PATCH));

    Parts text = {};
    char rest = 0;
    ASSERT_EQ(std::sscanf(bs_version_string(), "%u.%u.%u%c", &text.major, &text.minor, &text.patch, &rest), 3)
        << "not major.minor.patch: " << bs_version_string();
    EXPECT_EQ(text.major, number.major);
    EXPECT_EQ(text.minor, number.minor);
    EXPECT_EQ(text.patch, number.patch);
}

} // namespace
