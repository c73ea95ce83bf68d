// SPDX-License-Identifier: MIT
#include <cstring>

#include "basesvc.h"

// Keeps one process-wide path, empty until set; the setter cuts an overlong one to BS_PATH_MAX - 1
// characters, and both getters copy it out.
char g_datapath[BS_PATH_MAX] = {0};

int bs_set_proccess_path(const char *path)
{
    const size_t length = strnlen(path, BS_PATH_MAX - 1);
    memcpy(g_datapath, path, length);
    g_datapath[length] = '\0';
    return 0;
}

void GetProcessSelfPath(char *out, int capacity)
{
    if (capacity < 1)
        return;
    // A capacity above BS_PATH_MAX must not let the scan run past g_datapath.
    const size_t room = capacity > BS_PATH_MAX ? BS_PATH_MAX : static_cast<size_t>(capacity);
    const size_t length = strnlen(g_datapath, room - 1);
    memcpy(out, g_datapath, length);
    out[length] = '\0';
}

int bs_get_proccess_path(char *out)
{
    GetProcessSelfPath(out, BS_PATH_MAX);
    return 0;
}
