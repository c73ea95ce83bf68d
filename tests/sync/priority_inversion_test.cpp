// SPDX-License-Identifier: MIT
// Priority inversion on each kind of mutex the library creates. Three
// round-robin threads of the test's own share one CPU: low holds the mutex,
// high blocks on it, and medium, which needs no mutex, spins. With priority
// inheritance low runs at high's priority until it unlocks, so high waits
// for low's critical section only; without it medium keeps low, and with it
// high, off the CPU for as long as it spins. A build with the option asserts
// the bound; a build without asserts the inversion, which shows that the
// fixture can tell the two apart.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/mman.h>

#include <gtest/gtest.h>

#include "basesvc.h"
#include "support/child_process.h"
#include "support/realtime_threads.h"
#include "sync/bitevent_parts.h"
#include "sync/mutex_attr.h"

namespace
{
constexpr long long kNanosPerMs = 1000000;
// Low's critical section, in CPU time of its own, so that time spent
// preempted does not shorten it.
constexpr long long kCriticalNs = 5 * kNanosPerMs;
constexpr long long kSpinNs = 500 * kNanosPerMs;
// High's wait with inheritance: the critical section plus a margin wide
// enough for a loaded machine or an emulator, and still half the spin.
constexpr long long kBoundedNs = 250 * kNanosPerMs;
// Without inheritance high waits at least the whole spin; a tenth less
// allows for the clocks' resolution.
constexpr long long kInvertedNs = kSpinNs / 10 * 9;

constexpr int kMeasured = 0;
constexpr int kNotPermitted = 77;
constexpr int kSetUpFailed = 78;

long long now_ns(clockid_t clock)
{
    timespec at{};
    clock_gettime(clock, &at);
    return static_cast<long long>(at.tv_sec) * 1000000000 + at.tv_nsec;
}

// A mutex of one kind, locked and unlocked the way the library does.
struct MutexKind {
    const char *name;
    bool (*open)(void **state);
    pthread_mutex_t *(*mutex)(void *state);
    void (*close)(void *state);
};

bool open_bs_mutex(void **state)
{
    bs_mutex_t mutex = nullptr;
    if (bs_mutex_create("inversion", &mutex) != 0)
        return false;
    *state = mutex;
    return true;
}

bool open_timer_mutex(void **state)
{
    bs_timer_global_init();
    *state = nullptr;
    return g_bs_timer_inited == 1;
}

bool open_group(void **state)
{
    CXosBitsetEvent *group = nullptr;
    if (bs_bitevent_create("inversion", &group) != 0)
        return false;
    *state = group;
    return true;
}

const MutexKind kKinds[] = {
    {"bs_mutex", open_bs_mutex, [](void *state) { return static_cast<pthread_mutex_t *>(state); },
     [](void *state) { bs_mutex_destroy(static_cast<bs_mutex_t>(state)); }},
    {"timer_mutex", open_timer_mutex, [](void *) { return g_bs_timer_mtx; },
     [](void *) {
         bs_timer_global_stop();
         bs_timer_global_uninit();
     }},
    {"group_mutex", open_group,
     [](void *state) { return &bs_internal::bitevent_parts_of(*static_cast<CXosBitsetEvent *>(state)).mutex; },
     [](void *state) { bs_bitevent_destory(static_cast<CXosBitsetEvent *>(state)); }},
};

// What the child measured, in memory it shares with the test.
struct Measured {
    long long wait_ns;     // from the start of medium's spin to high's lock
    long long critical_ns; // low's critical section on the monotonic clock
};

struct Fixture {
    pthread_mutex_t *mutex;
    sem_t go_low;
    sem_t go_medium;
    std::atomic<bool> held{false};
    std::atomic<bool> high_locking{false};
    std::atomic<bool> high_done{false};
    std::atomic<long long> spin_start_ns{0};
    long long acquired_ns = 0;
    long long critical_ns = 0;
};

void *low(void *data)
{
    Fixture &f = *static_cast<Fixture *>(data);
    pthread_mutex_lock(f.mutex);
    f.held = true;
    while (sem_wait(&f.go_low) != 0) {
    }
    const long long start = now_ns(CLOCK_MONOTONIC);
    const long long cpu_start = now_ns(CLOCK_THREAD_CPUTIME_ID);
    while (now_ns(CLOCK_THREAD_CPUTIME_ID) - cpu_start < kCriticalNs) {
    }
    f.critical_ns = now_ns(CLOCK_MONOTONIC) - start;
    pthread_mutex_unlock(f.mutex);
    return nullptr;
}

void *high(void *data)
{
    Fixture &f = *static_cast<Fixture *>(data);
    f.high_locking = true;
    pthread_mutex_lock(f.mutex);
    f.acquired_ns = now_ns(CLOCK_MONOTONIC);
    pthread_mutex_unlock(f.mutex);
    f.high_done = true;
    return nullptr;
}

// Starts the inversion: low becomes runnable only once medium spins. Bounded
// by time, and over as soon as high got the mutex.
void *medium(void *data)
{
    Fixture &f = *static_cast<Fixture *>(data);
    while (sem_wait(&f.go_medium) != 0) {
    }
    const long long start = now_ns(CLOCK_MONOTONIC);
    f.spin_start_ns = start;
    sem_post(&f.go_low);
    while (!f.high_done && now_ns(CLOCK_MONOTONIC) - start < kSpinNs) {
    }
    return nullptr;
}

// 0, or the error of the creation (EPERM when real-time scheduling is not
// permitted here).
int start_rr_thread(pthread_t *thread, void *(*body)(void *), Fixture &f, int priority, int cpu)
{
    return bs_test::start_pinned_thread(thread, SCHED_RR, priority, cpu, body, &f);
}

// Waits for a flag another thread sets; the child's alarm bounds it.
void await(const std::atomic<bool> &flag)
{
    while (!flag)
        sched_yield();
}

int measure_in_child(const MutexKind &kind, Measured &out)
{
    void *state = nullptr;
    if (!kind.open(&state))
        return kSetUpFailed;
    Fixture f;
    f.mutex = kind.mutex(state);
    sem_init(&f.go_low, 0, 0);
    sem_init(&f.go_medium, 0, 0);
    const int cpu = bs_test::chosen_cpu();
    const int floor = sched_get_priority_min(SCHED_RR);
    pthread_t threads[3];
    int started = 0;
    int result = start_rr_thread(&threads[started], low, f, floor + 10, cpu);
    if (result == 0) {
        ++started;
        await(f.held);
        result = start_rr_thread(&threads[started], medium, f, floor + 20, cpu);
    }
    if (result == 0) {
        ++started;
        result = start_rr_thread(&threads[started], high, f, floor + 30, cpu);
    }
    if (result == 0) {
        ++started;
        // High runs on the shared CPU above everyone from here until it
        // blocks on the mutex, so whatever medium does comes after that.
        await(f.high_locking);
    }
    // Lets whatever started run to its end, also when a creation failed.
    sem_post(&f.go_medium);
    if (started < 3)
        sem_post(&f.go_low);
    for (int i = 0; i < started; ++i)
        pthread_join(threads[i], nullptr);
    kind.close(state);
    if (result != 0)
        return result == EPERM ? kNotPermitted : kSetUpFailed;
    out.wait_ns = f.acquired_ns - f.spin_start_ns;
    out.critical_ns = f.critical_ns;
    return kMeasured;
}

class PriorityInversion : public ::testing::TestWithParam<MutexKind>
{
};

TEST_P(PriorityInversion, HighWaitsForTheCriticalSectionOnlyWithInheritance)
{
    if (bs_test::under_valgrind())
        GTEST_SKIP() << "valgrind runs one thread at a time: priorities mean nothing there";
    const MutexKind &kind = GetParam();
    void *shared = mmap(nullptr, sizeof(Measured), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    Measured &measured = *new (shared) Measured{-1, -1};
    const int status = bs_test::child_status([&] { return measure_in_child(kind, measured); });
    const Measured seen = measured;
    munmap(shared, sizeof(Measured));
    if (status == kNotPermitted)
        GTEST_SKIP() << "real-time scheduling is not permitted here (EPERM): the inversion cannot be staged";
    ASSERT_EQ(status, kMeasured) << "the fixture could not run (" << bs_test::kChildHung << ": hung)";
    const bool inherits = bs_internal::mutexes_inherit_priority();
    printf("%s, %s: high waited %.1f ms; low's critical section took %.1f ms\n", kind.name,
           inherits ? "priority inheritance" : "default protocol", seen.wait_ns / 1e6, seen.critical_ns / 1e6);
    if (inherits)
        EXPECT_LT(seen.wait_ns, kBoundedNs) << "medium kept the boosted holder off the CPU";
    else
        EXPECT_GE(seen.wait_ns, kInvertedNs) << "the fixture did not stage the inversion it exists to show";
}

INSTANTIATE_TEST_SUITE_P(Kinds, PriorityInversion, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<MutexKind> &info) { return std::string(info.param.name); });
} // namespace
