// SPDX-License-Identifier: MIT
// The portable run copy, built for every target but x86-64 (see
// string_ascii_run_x86.cpp): 16-byte vectors in vector registers where the
// target has them. The armhf device profile has no NEON, so there the
// compiler carries them out in ordinary integer registers.
#include "lib/string_ascii_run.h"

size_t bs_internal::copy_ascii_prefix(char *out, const char *text, size_t len)
{
    return copy_ascii_prefix_in<NarrowVector>(out, text, len);
}
