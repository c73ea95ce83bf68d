// SPDX-License-Identifier: MIT
#include <cstring>

#include "basesvc.h"

// strspn and strcspn match byte by byte and never count the terminator as a
// delimiter, which is exactly the delimiter test tokens need; a pair whose
// second byte is a delimiter is cut there.
char *Lib_extractToken(const char *str, const char *delimiters, char *out, unsigned int out_size)
{
    if (str == nullptr) {
        out[0] = '\0';
        return nullptr;
    }
    const char *token = str + strspn(str, delimiters);
    const size_t length = strcspn(token, delimiters);
    // The copy stops at the token's end (length + 1 bytes of room at most),
    // so a pair cut by a delimiter is left out rather than copied half.
    const size_t room = length < out_size ? length + 1 : out_size;
    Lib_strncpy(out, token, static_cast<unsigned int>(room));
    const char *next = token + length;
    next += strspn(next, delimiters);
    return *next == '\0' ? nullptr : const_cast<char *>(next);
}
