// SPDX-License-Identifier: MIT
#include "basesvc.h"

unsigned char g_bs_init_flag = 0;

int bs_init(void)
{
    if (g_bs_init_flag != 0)
        return 0;
    // The flag goes up before the load so that a missing config.ini does not
    // leave the library uninitialised; the first getter retries the file.
    g_bs_init_flag = 1;
    (void)bs_config_init();
    bs_mem_block_init();
    return 0;
}

int bs_uninit(void)
{
    if (g_bs_init_flag == 0)
        return 0;
    g_bs_init_flag = 0;
    bs_mem_block_uninit();
    return 0;
}

void bs_mem_block_init(void) {}

void bs_mem_block_uninit(void) {}

void bs_assert(int condition)
{
    (void)condition;
}
