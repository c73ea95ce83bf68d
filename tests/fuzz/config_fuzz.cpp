// SPDX-License-Identifier: MIT
// Fuzzes the config.ini reader with arbitrary file contents: every accepted
// item must obey the key and value limits, and lookups must find the first
// item of each key.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "basesvc.h"
#include "core/config_load.h"

namespace
{

void require(bool condition)
{
    if (!condition)
        abort();
}

void check_item(const bs_config_item_t &item)
{
    const size_t key_length = strnlen(item.key, sizeof item.key);
    const size_t value_length = strnlen(item.value, sizeof item.value);
    require(key_length <= 15 && value_length <= 77);
    require(strchr(item.key, '=') == nullptr);
    require(strpbrk(item.value, "\r\n") == nullptr);
    for (size_t i = key_length; i < sizeof item.key; ++i)
        require(item.key[i] == '\0');
    for (size_t i = value_length; i < sizeof item.value; ++i)
        require(item.value[i] == '\0');
    if (key_length > 0)
        require(item.key[0] != '#' && item.key[0] != '\n');
}

// The getter must answer the first item that carries the key.
void check_lookup(int index)
{
    const bs_config_item_t &item = g_config[index];
    int first = 0;
    while (strcmp(g_config[first].key, item.key) != 0)
        ++first;
    char out[BS_CONFIG_VALUE_SIZE];
    if (g_config[first].value[0] == '$')
        return;
    require(bs_get_config_string(item.key, out) == 0);
    require(strcmp(out, g_config[first].value) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    std::vector<uint8_t> bytes(data, data + size);
    FILE *file = fmemopen(bytes.data(), bytes.size(), "r");
    if (file == nullptr)
        return 0;
    bs_config_unit();
    const int result = bs_internal::config_load_stream(file);
    fclose(file);
    require(result == 0 && g_config != nullptr);
    require(g_config_num >= 0 && g_config_num <= BS_CONFIG_MAX_ITEMS);
    for (int i = 0; i < g_config_num; ++i) {
        check_item(g_config[i]);
        check_lookup(i);
    }
    bs_config_unit();
    return 0;
}
