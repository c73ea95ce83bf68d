// SPDX-License-Identifier: MIT
// The portable text copy, built for every target but x86-64 (see
// string_text_copy_x86.cpp): the terminator is found first, then the text is
// copied and the rest zeroed, one call into the C library each.
#include <cstring>

#include "lib/string_text_copy.h"

namespace
{

// The length of text up to max bytes, as strnlen gives it. On ARMv7 glibc's
// memchr is written for the processor and takes eight bytes a step, while
// its strnlen is the generic C loop: under qemu-arm, 1,333 against 7,196
// instructions over 4 KiB. On ARMv5 it is the other way round (10,280
// against 7,203). Either stops at the terminator.
size_t text_length(const char *text, size_t max)
{
#if defined(__ARM_ARCH) && __ARM_ARCH >= 7
    const void *const terminator = memchr(text, '\0', max);
    return terminator != nullptr ? static_cast<size_t>(static_cast<const char *>(terminator) - text) : max;
#else
    return strnlen(text, max);
#endif
}

} // namespace

size_t bs_internal::copy_text(char *dst, const char *text, size_t room)
{
    const size_t length = text_length(text, room);
    memcpy(dst, text, length);
    memset(dst + length, 0, room - length);
    return length;
}
