// SPDX-License-Identifier: MIT
#ifndef BASESVC_CORE_CONFIG_LINE_H
#define BASESVC_CORE_CONFIG_LINE_H

#include "basesvc.h"

namespace bs_internal
{

// config.ini is read with fgets into a buffer of this size, so one read
// delivers at most 105 characters; the rest of a longer line comes back as the
// next piece and is judged on its own.
constexpr int kConfigPieceBufferSize = 106;

// The text from the first '=' to the end of a piece, '=' and line break
// included, may hold at most 78 characters, which bounds a value to 77.
constexpr size_t kConfigMaxTailLength = 78;

// Judges one piece read from config.ini, as a C string (bytes after an
// embedded NUL are not part of it). Returns true when the piece is an item;
// then, if item is not null, writes its key and value, terminated, into it.
// The caller zeroes item first when it wants the bytes after the terminators
// to be zero.
bool config_parse_piece(const char *piece, bs_config_item_t *item);

} // namespace bs_internal

#endif
