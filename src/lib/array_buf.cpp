// SPDX-License-Identifier: MIT
#include <cstdint>
#include <cstring>

#include "basesvc.h"

// The record belongs to the caller and every field is a signed 32-bit value
// it may have filled wrongly. All offsets and sizes are therefore computed in
// 64 bits from a record checked first (item_size >= 1, 0 <= count and
// count * item_size <= capacity_bytes), so a product never wraps and a
// refused call touches neither the record nor the block.
namespace
{

bool is_sound(const array_buf_t *buf)
{
    if (buf == nullptr || buf->item_size < 1 || buf->count < 0 || buf->capacity_bytes < 0)
        return false;
    return static_cast<int64_t>(buf->count) * buf->item_size <= buf->capacity_bytes;
}

bool holds_index(const array_buf_t *buf, int index)
{
    return index >= 0 && index < buf->count;
}

bool has_room(const array_buf_t *buf)
{
    return (static_cast<int64_t>(buf->count) + 1) * buf->item_size <= buf->capacity_bytes;
}

// Only called with 0 <= index <= count on a sound record, so the offset is
// within the block and fits in size_t.
char *slot(const array_buf_t *buf, int index)
{
    return static_cast<char *>(buf->data) + static_cast<size_t>(index) * static_cast<size_t>(buf->item_size);
}

size_t span(const array_buf_t *buf, int items)
{
    return static_cast<size_t>(items) * static_cast<size_t>(buf->item_size);
}

} // namespace

int array_buf_get_count(const array_buf_t *buf)
{
    return buf == nullptr ? -1 : buf->count;
}

int array_buf_get_item_size(const array_buf_t *buf)
{
    return buf == nullptr ? -1 : buf->item_size;
}

int array_buf_get_at(array_buf_t *buf, int index, void *item)
{
    if (!is_sound(buf) || item == nullptr || !holds_index(buf, index))
        return -1;
    memcpy(item, slot(buf, index), span(buf, 1));
    return 0;
}

int array_buf_put_at(array_buf_t *buf, int index, const void *item)
{
    if (!is_sound(buf) || item == nullptr || !holds_index(buf, index))
        return -1;
    memcpy(slot(buf, index), item, span(buf, 1));
    return 0;
}

int array_buf_insert_at(array_buf_t *buf, int index, const void *item)
{
    if (!is_sound(buf) || item == nullptr || index < 0 || index > buf->count || !has_room(buf))
        return -1;
    memmove(slot(buf, index + 1), slot(buf, index), span(buf, buf->count - index));
    memcpy(slot(buf, index), item, span(buf, 1));
    ++buf->count;
    return 0;
}

int array_buf_push_back(array_buf_t *buf, const void *item)
{
    if (!is_sound(buf) || item == nullptr || !has_room(buf))
        return -1;
    memcpy(slot(buf, buf->count), item, span(buf, 1));
    ++buf->count;
    return 0;
}

int array_buf_remove_at(array_buf_t *buf, int index, void *item)
{
    if (!is_sound(buf) || item == nullptr || !holds_index(buf, index))
        return -1;
    memcpy(item, slot(buf, index), span(buf, 1));
    memmove(slot(buf, index), slot(buf, index + 1), span(buf, buf->count - index - 1));
    memset(slot(buf, buf->count - 1), 0, span(buf, 1));
    --buf->count;
    return 0;
}

int array_buf_clear(array_buf_t *buf)
{
    if (buf != nullptr)
        buf->count = 0;
    return 0;
}
