// SPDX-License-Identifier: MIT
// A fixture that points the process path at a fresh scratch directory and
// starts and ends every test with no configuration table loaded.
#ifndef BASESVC_TESTS_CORE_CONFIG_FIXTURE_H
#define BASESVC_TESTS_CORE_CONFIG_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "basesvc.h"
#include "support/temp_dir.h"

class ConfigFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir_.path().empty());
        bs_config_unit();
        bs_set_proccess_path(dir_.path().c_str());
    }
    void TearDown() override
    {
        bs_config_unit();
        bs_set_proccess_path("");
    }

    bool write_config(const std::string &bytes)
    {
        return dir_.write_file("config.ini", bytes);
    }

    std::string lookup(const char *key)
    {
        char out[BS_CONFIG_VALUE_SIZE];
        if (bs_get_config_string(key, out) != 0)
            return "<absent>";
        return out;
    }

    bs_test::TempDir dir_;
};

#endif
