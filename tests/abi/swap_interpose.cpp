// SPDX-License-Identifier: MIT
// An application may define its own Lib_swapMem, for instance to count or
// trace the exchanges of its sorts. This program, linked against the shared
// library, does so and checks that every sort exchanges through it: its
// Lib_swapMem is the only code that moves elements, so a sorted result
// proves that no exchange bypassed it, and the counts are checked against
// what each algorithm must do.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "basesvc.h"

namespace
{
long g_exchanges = 0;

int compare_ints(const void *a, const void *b)
{
    int x;
    int y;
    memcpy(&x, a, sizeof x);
    memcpy(&y, b, sizeof y);
    return (x > y) - (x < y);
}

// Inversions of values: the exchanges of neighbours an insertion sort makes.
long inversions(const std::vector<int> &values)
{
    long count = 0;
    for (size_t i = 0; i < values.size(); ++i)
        for (size_t j = i + 1; j < values.size(); ++j)
            count += values[i] > values[j];
    return count;
}

struct SortCase {
    const char *name;
    void (*sort)(void *, unsigned int, unsigned int, Lib_compareFunc);
    long expected_exchanges; // -1: at least one, number not fixed here
};

bool check(const SortCase &c, const std::vector<int> &input)
{
    std::vector<int> values = input;
    g_exchanges = 0;
    c.sort(values.data(), static_cast<unsigned int>(values.size()), sizeof(int), compare_ints);
    std::vector<int> expected = input;
    std::sort(expected.begin(), expected.end());
    bool ok = values == expected;
    if (!ok)
        fprintf(stderr, "FAILED: %s did not sort through the application's Lib_swapMem\n", c.name);
    if (c.expected_exchanges >= 0 ? g_exchanges != c.expected_exchanges : g_exchanges <= 0) {
        fprintf(stderr, "FAILED: %s made %ld exchanges through the application's Lib_swapMem, expected %ld\n", c.name,
                g_exchanges, c.expected_exchanges);
        ok = false;
    }
    return ok;
}
} // namespace

// Byte by byte, so that it shares no code with the library's.
extern "C" void Lib_swapMem(void *lhs, void *rhs, unsigned int len)
{
    ++g_exchanges;
    unsigned char *a = static_cast<unsigned char *>(lhs);
    unsigned char *b = static_cast<unsigned char *>(rhs);
    for (unsigned int i = 0; i < len; ++i) {
        const unsigned char held = a[i];
        a[i] = b[i];
        b[i] = held;
    }
}

int main()
{
    std::mt19937 random(11u);
    std::vector<int> input(500);
    for (int &v : input)
        v = static_cast<int>(random() % 1000);
    const SortCase cases[] = {
        {"Lib_insertSort", Lib_insertSort, inversions(input)},
        // One exchange per place, also when the minimum is already there.
        {"Lib_selectSort", Lib_selectSort, static_cast<long>(input.size()) - 1},
        {"Lib_shellSort", Lib_shellSort, -1},
        {"Lib_quickSort", Lib_quickSort, -1},
    };
    bool ok = true;
    for (const SortCase &c : cases)
        ok = check(c, input) && ok;
    if (!ok)
        return 1;
    printf("swap interposition: every sort exchanged through the application's Lib_swapMem\n");
    return 0;
}
