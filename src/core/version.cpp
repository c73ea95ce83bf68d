// SPDX-License-Identifier: MIT
// The version of the library that is loaded, as opposed to the version of
// the header a program was compiled with: both come from the same macros, so
// a program compares BASESVC_VERSION_HEX with bs_version() to see which
// library it runs on.
#include "basesvc.h"

unsigned int bs_version(void)
{
    return BASESVC_VERSION_HEX;
}

const char *bs_version_string(void)
{
    return BASESVC_VERSION_STRING;
}
