// SPDX-License-Identifier: MIT
#ifndef BASESVC_CORE_CONFIG_LOAD_H
#define BASESVC_CORE_CONFIG_LOAD_H

#include <cstdio>

namespace bs_internal
{

// Builds the configuration table from an open stream of config.ini text.
// The stream is read twice: once to count the items, so that the table is
// allocated once at its exact size, and once to fill it. 0 with g_config and
// g_config_num set; -1 with no table when memory runs out or the stream
// cannot be read (an I/O fault), so that a half-read table never sticks until
// bs_config_unit. Neither pass reads past the BS_CONFIG_MAX_ITEMS-th item,
// so a stream that goes on after it, even for ever, is not read to its end.
// The caller closes the stream.
int config_load_stream(FILE *file);

} // namespace bs_internal

#endif
