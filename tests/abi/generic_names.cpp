// SPDX-License-Identifier: MIT
// Three exported names are generic enough that an application may define its
// own function of the same name and signature: thread_func (a common name for
// a thread body), bs_timer_thread_func and searchCenter. This program, linked
// against the shared library and again against the static one (where its
// definitions must not clash with the library's), defines all three and
// checks that the library's own uses still reach the library's definitions:
// its threads
// start, the timer service fires and stops, and Lib_quickSort sorts. The
// definitions here count their calls, and the library must make none.
//
// Were the library to start its threads through the exported thread_func,
// the definition below would run instead of the thread's entry, no timer
// would fire and the teardown would wait for a service thread that never
// ran: each scenario runs in a child process with a bound, so that a hang
// fails instead of stalling the suite.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "basesvc.h"
#include "support/child_process.h"

namespace
{
std::atomic<int> g_application_calls{0};

// Far beyond a timer's 10 ms, even under emulation on a loaded machine.
constexpr unsigned int kFireTimeoutMs = 10000;
constexpr unsigned int kFired = 0x1;

int compare_ints(const void *a, const void *b)
{
    int x;
    int y;
    memcpy(&x, a, sizeof x);
    memcpy(&y, b, sizeof y);
    return (x > y) - (x < y);
}

void *post_started(void *user_data)
{
    sem_post(static_cast<sem_t *>(user_data));
    return nullptr;
}

void set_fired(_bsTimerId_t *, void *user_data)
{
    bs_bitevent_set(BITEVENT_OP_OR, nullptr, static_cast<CXosBitsetEvent *>(user_data), kFired);
}

bool fail(const char *what)
{
    fprintf(stderr, "FAILED: %s\n", what);
    return false;
}

bool threads_run_their_entry()
{
    sem_t started;
    sem_init(&started, 0, 0);
    const _bsThreadParam_t param = {post_started, 0, 0, &started};
    bs_thread_t thread = 0;
    if (bs_thread_create(&param, &thread) != 0)
        return fail("bs_thread_create");
    // Never returns unless the entry ran: the child's bound ends it.
    while (sem_wait(&started) != 0) {
    }
    return true;
}

bool timer_service_fires_and_stops()
{
    CXosBitsetEvent *fired = nullptr;
    if (bs_bitevent_create("fired", &fired) != 0)
        return fail("bs_bitevent_create");
    bs_timer_global_init();
    const _bsTimerParam_t param = {10, 0, fired, set_fired};
    _bsTimerId_t *timer = nullptr;
    if (bs_timer_create(&param, &timer) != 0 || bs_timer_run(timer) != 0)
        return fail("bs_timer_create or bs_timer_run");
    unsigned int seen = 0;
    const int waited = bs_bitevent_wait(BITEVENT_WAIT_TIMED, &seen, fired, kFired, kFireTimeoutMs);
    bs_timer_destory(timer);
    // Both wait for the service thread's answer; a thread that never ran
    // leaves bs_timer_global_uninit waiting until the bound.
    bs_timer_global_stop();
    bs_timer_global_uninit();
    bs_bitevent_destory(fired);
    return waited == 0 && seen == kFired ? true : fail("the timer did not fire");
}

bool quicksort_sorts()
{
    std::mt19937 random(7u);
    for (const unsigned int count : {12u, 13u, 101u, 1000u, 4099u}) {
        std::vector<int> values(count);
        for (int &v : values)
            v = static_cast<int>(random() % (count / 2 + 1));
        std::vector<int> expected = values;
        std::sort(expected.begin(), expected.end());
        Lib_quickSort(values.data(), count, sizeof(int), compare_ints);
        if (values != expected)
            return fail("Lib_quickSort did not sort");
    }
    return true;
}

struct Scenario {
    const char *name;
    bool (*run)();
};

const Scenario kScenarios[] = {
    {"threads run their entry", threads_run_their_entry},
    {"the timer service fires and stops", timer_service_fires_and_stops},
    {"Lib_quickSort sorts", quicksort_sorts},
};
} // namespace

// An application's own thread body: it ignores its argument.
void *thread_func(void *arg)
{
    ++g_application_calls;
    return arg;
}

// An application's own service loop of the same name, which ends at once.
void *bs_timer_thread_func(void *arg)
{
    ++g_application_calls;
    return arg;
}

// An application's own helper: the middle byte of a span of text, which for
// an array of ints is no element boundary.
char *searchCenter(char *first, char *last, unsigned int elem_size, int (*cmp)(const void *, const void *))
{
    (void)elem_size;
    (void)cmp;
    ++g_application_calls;
    return first + (last - first) / 2;
}

int main()
{
    int failures = 0;
    for (const Scenario &s : kScenarios) {
        const int result = bs_test::child_status([&s] {
            if (!s.run())
                return 1;
            if (g_application_calls.load() != 0) {
                fail("the library called the application's function of the same name");
                return 1;
            }
            return 0;
        });
        if (result != 0) {
            fprintf(stderr, "FAILED: %s (%s)\n", s.name, result == bs_test::kChildHung ? "hung" : "failed");
            ++failures;
        }
    }
    if (failures != 0)
        return 1;
    printf("generic names: the library's threads, timer service and quicksort use its own definitions\n");
    return 0;
}
