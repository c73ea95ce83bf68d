// SPDX-License-Identifier: MIT
// Helpers shared by the search and sort tests: comparisons that log their
// calls, and arrays of multi-byte records whose keys and payloads show any
// lost, duplicated or torn element.
#ifndef BASESVC_TESTS_LIB_SORT_SUPPORT_H
#define BASESVC_TESTS_LIB_SORT_SUPPORT_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "basesvc.h"

namespace bs_test
{

// The comparisons take no context, so the log is one global; the tests are
// single-threaded and clear it before each run.
using Call = std::pair<const void *, const void *>;
inline std::vector<Call> g_calls;

inline int compare_ints(const void *a, const void *b)
{
    int x;
    int y;
    memcpy(&x, a, sizeof x);
    memcpy(&y, b, sizeof y);
    return (x > y) - (x < y);
}

inline int logged_compare_ints(const void *a, const void *b)
{
    g_calls.emplace_back(a, b);
    return compare_ints(a, b);
}

inline long index_in(const void *element, const void *base, size_t elem_size)
{
    return static_cast<long>((static_cast<const char *>(element) - static_cast<const char *>(base)) /
                             static_cast<ptrdiff_t>(elem_size));
}

// The logged calls as pairs of element indices of one array.
inline std::vector<std::pair<long, long>> logged_index_pairs(const void *base, size_t elem_size)
{
    std::vector<std::pair<long, long>> pairs;
    for (const Call &call : g_calls)
        pairs.emplace_back(index_in(call.first, base, elem_size), index_in(call.second, base, elem_size));
    return pairs;
}

// For searches, which pass the key first: the indices of the probed elements.
inline std::vector<long> logged_probes(const void *base, size_t elem_size)
{
    std::vector<long> probes;
    for (const Call &call : g_calls)
        probes.push_back(index_in(call.second, base, elem_size));
    return probes;
}

using SortFunc = void (*)(void *, unsigned int, unsigned int, Lib_compareFunc);

struct NamedSort {
    const char *name;
    SortFunc sort;
};

inline const NamedSort kAllSorts[] = {
    {"Lib_selectSort", Lib_selectSort},
    {"Lib_insertSort", Lib_insertSort},
    {"Lib_shellSort", Lib_shellSort},
    {"Lib_quickSort", Lib_quickSort},
};

// A record of elem_size bytes: a little-endian key of key_width bytes, then
// a payload that depends on the record's original position.
inline unsigned key_width_for(unsigned elem_size)
{
    return elem_size == 1 ? 1 : elem_size < 8 ? 2 : 4;
}

inline uint32_t max_key_for(unsigned key_width)
{
    return key_width == 4 ? UINT32_MAX : (1u << (8 * key_width)) - 1;
}

inline uint32_t read_key(const void *record, unsigned key_width)
{
    uint32_t key = 0;
    memcpy(&key, record, key_width);
    return key;
}

template <unsigned KeyWidth> int compare_record_keys(const void *a, const void *b)
{
    const uint32_t x = read_key(a, KeyWidth);
    const uint32_t y = read_key(b, KeyWidth);
    return (x > y) - (x < y);
}

inline Lib_compareFunc record_compare_for(unsigned key_width)
{
    switch (key_width) {
    case 1:
        return compare_record_keys<1>;
    case 2:
        return compare_record_keys<2>;
    default:
        return compare_record_keys<4>;
    }
}

inline std::vector<unsigned char> make_records(const std::vector<uint32_t> &keys, unsigned elem_size)
{
    const unsigned key_width = key_width_for(elem_size);
    std::vector<unsigned char> bytes(keys.size() * elem_size);
    for (size_t r = 0; r < keys.size(); ++r) {
        unsigned char *record = &bytes[r * elem_size];
        memcpy(record, &keys[r], key_width);
        for (unsigned k = key_width; k < elem_size; ++k)
            record[k] = static_cast<unsigned char>((r >> (8 * ((k - key_width) % 2))) + 31 * k);
    }
    return bytes;
}

inline std::vector<std::string> split_records(const std::vector<unsigned char> &bytes, unsigned elem_size)
{
    std::vector<std::string> records;
    for (size_t at = 0; at < bytes.size(); at += elem_size)
        records.emplace_back(reinterpret_cast<const char *>(&bytes[at]), elem_size);
    return records;
}

enum class Shape { Random, FewKeys, Sorted, Reversed, OrganPipe, AllEqual };

inline const char *shape_name(Shape shape)
{
    static const char *const names[] = {"random", "few keys", "sorted", "reversed", "organ pipe", "all equal"};
    return names[static_cast<int>(shape)];
}

inline std::vector<uint32_t> make_keys(Shape shape, size_t count, uint32_t max_key, std::mt19937 &rng)
{
    const uint32_t limit = shape == Shape::FewKeys ? std::min<uint32_t>(max_key, 3) : max_key;
    std::uniform_int_distribution<uint32_t> pick(0, limit);
    std::vector<uint32_t> keys(count);
    for (uint32_t &key : keys)
        key = shape == Shape::AllEqual ? 7 : pick(rng);
    if (shape == Shape::Sorted || shape == Shape::Reversed || shape == Shape::OrganPipe)
        std::sort(keys.begin(), keys.end());
    if (shape == Shape::Reversed)
        std::reverse(keys.begin(), keys.end());
    if (shape == Shape::OrganPipe) {
        // Even positions ascending, then odd positions descending.
        std::vector<uint32_t> up;
        std::vector<uint32_t> down;
        for (size_t i = 0; i < count; ++i)
            (i % 2 == 0 ? up : down).push_back(keys[i]);
        up.insert(up.end(), down.rbegin(), down.rend());
        keys = up;
    }
    return keys;
}

} // namespace bs_test

#endif
