// SPDX-License-Identifier: MIT
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "basesvc.h"
#include "core/config_line.h"
#include "core/config_load.h"
#include "io/path_compose.h"

namespace
{

const char kConfigFileName[] = "config.ini";

// Composes process path + "config.ini". False when the name does not fit in a
// path buffer, which fails the load like a file that cannot be opened.
bool compose_config_path(char (&path)[BS_PATH_MAX])
{
    char directory[BS_PATH_MAX] = {};
    GetProcessSelfPath(directory, BS_PATH_MAX);
    return bs_internal::compose_path(path, {directory, kConfigFileName});
}

// Only a regular file, reached through links or not, is read. A FIFO would
// block the load, and so every later getter, until a writer came; a device
// such as /dev/zero never ends; a directory cannot be read. Each fails the
// load at once. The file is judged before it is opened, because opening a
// FIFO would release a writer waiting for a reader, and again through the
// descriptor, opened without blocking, in case the name was replaced between.
FILE *open_config_file(const char *path)
{
    struct stat status;
    if (stat(path, &status) != 0 || !S_ISREG(status.st_mode))
        return nullptr;
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    FILE *file = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) ? fdopen(fd, "r") : nullptr;
    if (file == nullptr)
        close(fd);
    return file;
}

int load_config_file(void)
{
    char path[BS_PATH_MAX];
    if (!compose_config_path(path))
        return -1;
    FILE *file = open_config_file(path);
    if (file == nullptr)
        return -1;
    const int result = bs_internal::config_load_stream(file);
    fclose(file);
    return result;
}

const bs_config_item_t *find_item(const char *key)
{
    if (bs_config_init() != 0 || g_config_num <= 0)
        return nullptr;
    for (int i = 0; i < g_config_num; ++i) {
        if (strcmp(g_config[i].key, key) == 0)
            return &g_config[i];
    }
    return nullptr;
}

} // namespace

int bs_config_init(void)
{
    if (g_config != nullptr)
        return 0;
    return load_config_file();
}

int bs_config_unit(void)
{
    free(g_config);
    g_config = nullptr;
    g_config_num = 0;
    return 0;
}

int bs_get_config_string(const char *key, char *out)
{
    const bs_config_item_t *item = find_item(key);
    if (item == nullptr)
        return -1;
    if (item->value[0] != '$') {
        memcpy(out, item->value, strlen(item->value) + 1);
        return 0;
    }
    char prefix[BS_PATH_MAX];
    bs_get_proccess_path(prefix);
    const size_t prefix_length = strlen(prefix);
    const char *rest = item->value + 1;
    const size_t rest_length = strlen(rest);
    if (prefix_length + rest_length > BS_CONFIG_VALUE_SIZE - 1)
        return -1;
    memcpy(out, prefix, prefix_length);
    memcpy(out + prefix_length, rest, rest_length + 1);
    return 0;
}

int bs_get_config_int(const char *key, int *out)
{
    const bs_config_item_t *item = find_item(key);
    if (item == nullptr)
        return -1;
    // Converted as a 32-bit strtol would, on every target: out-of-range
    // values clamp to the 32-bit limits.
    const long long value = strtoll(item->value, nullptr, 10);
    if (value > INT_MAX)
        *out = INT_MAX;
    else if (value < INT_MIN)
        *out = INT_MIN;
    else
        *out = static_cast<int>(value);
    return 0;
}
