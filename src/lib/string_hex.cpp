// SPDX-License-Identifier: MIT
#include "basesvc.h"

int Lib_changeCharacterToBinary(int ch)
{
    const int byte = ch & 0xFF;
    if (byte >= '0' && byte <= '9')
        return byte - '0';
    if (byte >= 'a' && byte <= 'f')
        return byte - 'a' + 10;
    if (byte >= 'A' && byte <= 'F')
        return byte - 'A' + 10;
    return -1;
}

int Lib_changeStringsToBinary(const char *hex, unsigned char *out, int nbytes)
{
    // A negative count asks for nothing, like 0; counting it down would never
    // reach zero and only the text's end would stop the writes.
    if (nbytes <= 0)
        return 0;
    for (int k = 0;; ++k) {
        const int digit = Lib_changeCharacterToBinary(hex[k]);
        if (digit < 0)
            return k;
        if (k % 2 == 0) {
            *out = static_cast<unsigned char>(digit << 4);
            continue;
        }
        *out++ |= static_cast<unsigned char>(digit);
        if (--nbytes == 0)
            return k + 1;
    }
}
