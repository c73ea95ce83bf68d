// SPDX-License-Identifier: MIT
// The text copy on x86-64, in place of string_text_copy.cpp: glibc's
// stpncpy copies and pads in one pass with the processor's vector
// instructions and returns where the text ended, where finding the
// terminator first and copying after takes two passes (4 KiB: about the
// time of glibc's strncpy against 1.7 times it, docs/benchmarks.md).
#include <cstring>

#include "lib/string_text_copy.h"

size_t bs_internal::copy_text(char *dst, const char *text, size_t room)
{
    return static_cast<size_t>(stpncpy(dst, text, room) - dst);
}
