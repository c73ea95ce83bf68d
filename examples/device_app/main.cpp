// A small device-style program: it declares its own directory as the process
// path, loads config.ini shipped beside it and prints what it read.
#include <cstdio>
#include <cstring>
#include <libgen.h>
#include <unistd.h>

#include "basesvc.h"

namespace
{

// The directory of the running executable, with a trailing '/', as the
// library expects of a process path.
bool own_directory(char (&dir)[BS_PATH_MAX])
{
    char exe[BS_PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0)
        return false;
    exe[length] = '\0';
    const int written = snprintf(dir, sizeof dir, "%s/", dirname(exe));
    return written > 0 && static_cast<size_t>(written) < sizeof dir;
}

void print_string(const char *key)
{
    char value[BS_CONFIG_VALUE_SIZE];
    if (bs_get_config_string(key, value) == 0)
        printf("  %-14s = %s\n", key, value);
    else
        printf("  %-14s is not set\n", key);
}

void print_int(const char *key)
{
    int value = 0;
    if (bs_get_config_int(key, &value) == 0)
        printf("  %-14s = %d\n", key, value);
    else
        printf("  %-14s is not set\n", key);
}

} // namespace

int main()
{
    char dir[BS_PATH_MAX];
    if (!own_directory(dir)) {
        fprintf(stderr, "device_app: cannot find its own directory\n");
        return 1;
    }
    bs_set_proccess_path(dir);
    bs_init();
    if (bs_config_init() != 0) {
        fprintf(stderr, "device_app: no config.ini in %s\n", dir);
        return 1;
    }
    printf("device_app: %d settings from %sconfig.ini\n", g_config_num, dir);
    print_string("device_name");
    print_string("log_file");
    print_int("heartbeat_ms");
    print_int("max_clients");
    bs_config_unit();
    bs_uninit();
    return 0;
}
