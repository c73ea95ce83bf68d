// SPDX-License-Identifier: MIT
// The bulk of Lib_strncpy: the text copied and the rest of the room zeroed,
// each target with what its C library does fastest. The portable source is
// string_text_copy.cpp; string_text_copy_x86.cpp replaces it on x86-64.
#ifndef BASESVC_LIB_STRING_TEXT_COPY_H
#define BASESVC_LIB_STRING_TEXT_COPY_H

#include <cstddef>

namespace bs_internal
{

// Copies text up to its terminator, at most room bytes of it, to dst and
// zeroes dst past it up to room bytes; returns the length copied. Like the C
// library's string functions it needs the text readable only up to its
// terminator or room bytes, whichever comes first.
size_t copy_text(char *dst, const char *text, size_t room);

} // namespace bs_internal

#endif
