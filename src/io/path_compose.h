// SPDX-License-Identifier: MIT
#ifndef BASESVC_IO_PATH_COMPOSE_H
#define BASESVC_IO_PATH_COMPOSE_H

#include <initializer_list>

#include "basesvc.h"

namespace bs_internal
{

// Joins pieces, in order and with nothing between them, into out. Returns
// false when the result would exceed BS_PATH_MAX - 1 characters: a path cut
// short could name a different file, so nothing is composed then and out is
// left empty. On success every byte after the terminator is zero.
bool compose_path(char (&out)[BS_PATH_MAX], std::initializer_list<const char *> pieces);

} // namespace bs_internal

#endif
