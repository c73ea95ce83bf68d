/* SPDX-License-Identifier: MIT */
/* A C11 program built against the installed library. */
#include <stdio.h>
#include <string.h>

#include <basesvc.h>

int main(void)
{
    char path[BS_PATH_MAX];
    bs_init();
    bs_set_proccess_path("/opt/consumer/");
    bs_get_proccess_path(path);
    printf("consumer_c: process path %s\n", path);
    bs_uninit();
    return strcmp(path, "/opt/consumer/") == 0 ? 0 : 1;
}
