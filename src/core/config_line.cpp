// SPDX-License-Identifier: MIT
#include "core/config_line.h"

#include <cstring>

namespace bs_internal
{

namespace
{
// The key is every character before the first '=': at most 15.
constexpr size_t kMaxKeyLength = BS_CONFIG_KEY_SIZE - 1;
} // namespace

bool config_parse_piece(const char *piece, bs_config_item_t *item)
{
    // Only the very first character marks an empty line or a comment.
    if (piece[0] == '\n' || piece[0] == '\0' || piece[0] == '#')
        return false;
    const char *equals = strchr(piece, '=');
    if (equals == nullptr)
        return false;
    const size_t key_length = static_cast<size_t>(equals - piece);
    if (key_length > kMaxKeyLength)
        return false;
    const char *value = equals + 1;
    if (strlen(equals) > kConfigMaxTailLength)
        return false;
    if (item != nullptr) {
        memcpy(item->key, piece, key_length);
        item->key[key_length] = '\0';
        const size_t value_length = strcspn(value, "\r\n");
        memcpy(item->value, value, value_length);
        item->value[value_length] = '\0';
    }
    return true;
}

} // namespace bs_internal
