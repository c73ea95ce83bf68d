// SPDX-License-Identifier: MIT
#include <cstring>

#include "io/path_compose.h"

namespace bs_internal
{

// Appends each piece at a running length; the first that does not fit empties the buffer and fails
// the call.
bool compose_path(char (&out)[BS_PATH_MAX], std::initializer_list<const char *> pieces)
{
    memset(out, 0, sizeof out);
    size_t length = 0;
    for (const char *piece : pieces) {
        const size_t room = sizeof out - 1 - length;
        // Looking one character past room exposes an overflow: with room 3, "abcd" gives 4.
        const size_t piece_length = strnlen(piece, room + 1);
        if (piece_length > room) {
            memset(out, 0, sizeof out);
            return false;
        }
        memcpy(out + length, piece, piece_length);
        length += piece_length;
    }
    return true;
}

} // namespace bs_internal
