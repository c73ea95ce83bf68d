/* SPDX-License-Identifier: MIT */
/* The public header compiled as C11: records, constants and plain-symbol
 * functions must all be reachable from C. Exits non-zero on a mismatch. */
#include "basesvc.h"

#include <stdio.h>
#include <string.h>

/* Calls the C interface in sequence, from init through path setting to uninit, and counts
   mismatches instead of stopping, so one run reports every failed check. */
static int failures = 0;

static void check(int ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

int main(void)
{
    char path[BS_PATH_MAX];
    check(bs_init() == 0, "bs_init");
    check(g_bs_init_flag == 1, "g_bs_init_flag after bs_init");
    check(bs_set_proccess_path("/opt/app/") == 0, "bs_set_proccess_path");
    /* The comparison runs only after the getter returned 0, so a path left unfilled by a failure
       is not read. */
    check(bs_get_proccess_path(path) == 0 && strcmp(path, "/opt/app/") == 0, "bs_get_proccess_path");
    check(strcmp(g_datapath, "/opt/app/") == 0, "g_datapath");
    check(bs_uninit() == 0 && g_bs_init_flag == 0, "bs_uninit");
    check(bs_config_unit() == 0 && g_config == NULL && g_config_num == 0, "bs_config_unit");
    bs_trace("%d\n", 1);
    check(bs_version() == BASESVC_VERSION_HEX, "bs_version is the header's");
    check(strcmp(bs_version_string(), BASESVC_VERSION_STRING) == 0, "bs_version_string is the header's");
    /* This call has to return, or the size check and the exit status below are never reached. */
    bs_assert(0);
    check(sizeof(bs_config_item_t) == 96, "bs_config_item_t size");
    printf("%s\n", failures == 0 ? "C header: all checks passed" : "C header: failures");
    return failures == 0 ? 0 : 1;
}
