/* SPDX-License-Identifier: MIT */
/* Built without any hardening, as the library with hardening turned off
 * would be: the hardening check must reject it. Built hardened, its copy
 * into a local array would carry a stack canary and go through
 * __strcpy_chk. Built once more without unwind tables, it is the library
 * the unwind-table check must reject. */
#include <string.h>

size_t unhardened_probe_length(const char *text)
{
    char copy[64];
    strcpy(copy, text);
    return strlen(copy);
}
