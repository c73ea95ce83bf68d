// SPDX-License-Identifier: MIT
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "basesvc.h"

// This program's usleep replaces the platform's for the statically linked
// library: while recording, it notes each request and sleeps not at all.
namespace
{
bool g_recording = false;
int g_fail_call = 0; // 1-based call to fail while recording, 0 for none
std::vector<useconds_t> g_requests;
} // namespace

extern "C" int usleep(useconds_t us)
{
    if (!g_recording) {
        using usleep_fn = int (*)(useconds_t);
        static const usleep_fn real = reinterpret_cast<usleep_fn>(dlsym(RTLD_NEXT, "usleep"));
        return real(us);
    }
    g_requests.push_back(us);
    return static_cast<int>(g_requests.size()) == g_fail_call ? -1 : 0;
}

namespace
{
std::vector<useconds_t> requests_of(unsigned int ms, int fail_call, int *result)
{
    g_requests.clear();
    g_fail_call = fail_call;
    g_recording = true;
    *result = bs_delay(ms);
    g_recording = false;
    return g_requests;
}

uint64_t total_us(const std::vector<useconds_t> &requests)
{
    uint64_t total = 0;
    for (const useconds_t us : requests)
        total += us;
    return total;
}

// Every count sleeps its whole time, in microseconds that each fit in 32 bits.
TEST(DelayPieces, EveryCountSleepsItsWholeTime)
{
    for (const unsigned int ms : {0u, 1u, 999u, 1000000u, 1000001u, 4294967u, 4294968u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        int result = -2;
        const std::vector<useconds_t> requests = requests_of(ms, 0, &result);
        EXPECT_EQ(result, 0) << ms;
        EXPECT_EQ(total_us(requests), uint64_t{ms} * 1000u) << ms;
        for (const useconds_t us : requests)
            EXPECT_LE(us, 1000000000u) << ms;
    }
}

TEST(DelayPieces, AnInterruptedPieceEndsTheDelay)
{
    int result = 0;
    const std::vector<useconds_t> requests = requests_of(3500000u, 2, &result);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(requests.size(), 2u);
}
} // namespace
