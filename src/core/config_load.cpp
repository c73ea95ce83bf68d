// SPDX-License-Identifier: MIT
#include "core/config_load.h"

#include <cstdlib>

#include "core/config_line.h"

bs_config_item_t *g_config = nullptr;
int g_config_num = 0;

namespace bs_internal
{

namespace
{

// The table never holds more than BS_CONFIG_MAX_ITEMS, so counting stops
// there: a huge file costs no more than its first items.
int count_items(FILE *file)
{
    char piece[kConfigPieceBufferSize];
    int count = 0;
    while (count < BS_CONFIG_MAX_ITEMS && fgets(piece, sizeof piece, file) != nullptr) {
        if (config_parse_piece(piece, nullptr))
            ++count;
    }
    return count;
}

void fill_items(FILE *file, int capacity)
{
    char piece[kConfigPieceBufferSize];
    while (g_config_num < capacity && fgets(piece, sizeof piece, file) != nullptr) {
        if (config_parse_piece(piece, &g_config[g_config_num]))
            ++g_config_num;
    }
}

} // namespace

int config_load_stream(FILE *file)
{
    const int capacity = count_items(file);
    // calloc of 0 items may return null; one spare item keeps an empty table
    // distinguishable from no table.
    bs_config_item_t *table =
        ferror(file) ? nullptr
                     : static_cast<bs_config_item_t *>(calloc(static_cast<size_t>(capacity) + 1, sizeof *table));
    if (table == nullptr)
        return -1;
    g_config = table;
    g_config_num = 0;
    bool read_ok = fseek(file, 0, SEEK_SET) == 0;
    if (read_ok) {
        fill_items(file, capacity);
        read_ok = !ferror(file);
    }
    if (!read_ok) {
        bs_config_unit();
        return -1;
    }
    return 0;
}

} // namespace bs_internal
