// SPDX-License-Identifier: MIT
#include "basesvc.h"

// The device is little-endian, so host and network order always differ and
// the conversion is the same swap in both directions.

uint16_t bs_socket_htons(uint16_t value)
{
    return static_cast<uint16_t>((value << 8) | (value >> 8));
}

uint32_t bs_socket_htonl(uint32_t value)
{
    return (value << 24) | ((value & 0xFF00u) << 8) | ((value >> 8) & 0xFF00u) | (value >> 24);
}
