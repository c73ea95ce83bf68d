// SPDX-License-Identifier: MIT
// The portable run copy, built for every target but x86-64 (see
// string_ascii_run_x86.cpp): 16-byte vectors where the compiler has them,
// NEON on the device.
#include "lib/string_ascii_run.h"

size_t bs_internal::copy_ascii_prefix(char *out, const char *text, size_t len)
{
    return copy_ascii_prefix_in<NarrowVector>(out, text, len);
}
