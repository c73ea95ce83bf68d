// SPDX-License-Identifier: MIT
// bs_get_config_string writes into room for BS_CONFIG_VALUE_SIZE bytes: the
// longest value an item holds, and a value that the process path grows to
// fill the room to its last byte with the terminator, come back whole, and
// nothing is written past the room.
#include <cstring>
#include <string>

#include "core/config_fixture.h"

namespace
{
// The longest value an item holds (on the file's last line, which has no
// line break to count), and the longest expansion.
constexpr size_t kLongestHeld = 77;
constexpr size_t kLongestExpansion = BS_CONFIG_VALUE_SIZE - 1;
constexpr char kGuard = '#';
constexpr size_t kGuardBytes = 8;

struct LongestValue {
    const char *name;
    std::string line_value;   // as config.ini holds it
    std::string process_path; // what a leading '$' stands for
};

// By its name: GoogleTest would otherwise print the case's raw bytes,
// strings' unused room included, which valgrind reports as uninitialised.
void PrintTo(const LongestValue &value, std::ostream *out)
{
    *out << value.name;
}

class ConfigStringRoom : public ConfigFixture, public ::testing::WithParamInterface<LongestValue>
{
};

TEST_P(ConfigStringRoom, TheLongestValueFillsTheRoomAndNoMore)
{
    const LongestValue value = GetParam();
    ASSERT_TRUE(write_config("k=" + value.line_value));
    ASSERT_EQ(bs_config_init(), 0);
    bs_set_proccess_path(value.process_path.c_str());
    char room[BS_CONFIG_VALUE_SIZE + kGuardBytes];
    memset(room, kGuard, sizeof room);
    ASSERT_EQ(bs_get_config_string("k", room), 0);
    const std::string expected =
        value.line_value[0] == '$' ? value.process_path + value.line_value.substr(1) : value.line_value;
    EXPECT_EQ(std::string(room), expected);
    EXPECT_EQ(std::string(room + BS_CONFIG_VALUE_SIZE, kGuardBytes), std::string(kGuardBytes, kGuard))
        << "written past the room for the value";
}

INSTANTIATE_TEST_SUITE_P(Values, ConfigStringRoom,
                         ::testing::Values(LongestValue{"plain", std::string(kLongestHeld, 'v'), ""},
                                           LongestValue{"expanded", "$" + std::string(9, 'r'),
                                                        std::string(kLongestExpansion - 9, 'p')}),
                         [](const ::testing::TestParamInfo<LongestValue> &info) { return info.param.name; });
} // namespace
