// SPDX-License-Identifier: MIT
// The least a timer service of the library's design can be: one thread, a
// plain binary heap of absolute CLOCK_MONOTONIC keys on whole milliseconds,
// a periodic timer re-armed before its callback at the pass's millisecond
// plus its interval, and clock_nanosleep(TIMER_ABSTIME) to the earliest key.
// No event group, no waiting callers let in, no stop of a single timer, no
// test offset: how late its callbacks run is what the design itself costs.
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <sys/prctl.h>
#include <utility>
#include <vector>

#include "floor.h"

namespace
{
constexpr uint64_t kNanosPerMs = 1000000;
constexpr uint64_t kNanosPerSecond = 1000000000;

using Slot = std::pair<uint64_t, FloorTimer *>;

// The heap orders by key alone: std::greater on the pair would also compare
// the records' addresses.
bool later(const Slot &lhs, const Slot &rhs)
{
    return lhs.first > rhs.first;
}

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_first_run = PTHREAD_COND_INITIALIZER;
std::vector<Slot> g_heap;
bool g_end = false;
pthread_t g_thread;

uint64_t monotonic_ns()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * kNanosPerSecond + static_cast<uint64_t>(now.tv_nsec);
}

void push(FloorTimer *timer, uint64_t tick)
{
    timer->deadline = static_cast<uint32_t>(tick);
    g_heap.emplace_back(tick * kNanosPerMs, timer);
    std::push_heap(g_heap.begin(), g_heap.end(), later);
}

void fire_due(uint64_t now_ns)
{
    const uint64_t tick = now_ns / kNanosPerMs;
    while (!g_heap.empty() && g_heap.front().first <= now_ns) {
        FloorTimer *timer = g_heap.front().second;
        std::pop_heap(g_heap.begin(), g_heap.end(), later);
        g_heap.pop_back();
        push(timer, tick + timer->interval);
        timer->callback(timer, timer->user_data);
    }
}

void *serve(void *unused)
{
    (void)unused;
    (void)prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    pthread_mutex_lock(&g_lock);
    while (!g_end) {
        if (g_heap.empty()) {
            pthread_cond_wait(&g_first_run, &g_lock);
            continue;
        }
        fire_due(monotonic_ns());
        const uint64_t key = g_heap.front().first;
        const timespec wake = {static_cast<time_t>(key / kNanosPerSecond), static_cast<long>(key % kNanosPerSecond)};
        pthread_mutex_unlock(&g_lock);
        // Woken early (by a signal), the pass fires nothing and sleeps again.
        (void)clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr);
        pthread_mutex_lock(&g_lock);
    }
    pthread_mutex_unlock(&g_lock);
    return nullptr;
}
} // namespace

int floor_timer_service_start(void)
{
    g_end = false;
    return pthread_create(&g_thread, nullptr, serve, nullptr) == 0 ? 0 : -1;
}

void floor_timer_service_stop(void)
{
    pthread_mutex_lock(&g_lock);
    g_end = true;
    pthread_cond_signal(&g_first_run);
    pthread_mutex_unlock(&g_lock);
    pthread_join(g_thread, nullptr);
}

pthread_t floor_timer_thread(void)
{
    return g_thread;
}

void floor_timer_lock(void)
{
    pthread_mutex_lock(&g_lock);
}

void floor_timer_unlock(void)
{
    pthread_mutex_unlock(&g_lock);
}

void floor_timer_run(FloorTimer *timer)
{
    if (g_heap.empty())
        pthread_cond_signal(&g_first_run);
    push(timer, monotonic_ns() / kNanosPerMs + timer->interval);
}

void floor_timer_clear(void)
{
    g_heap.clear();
}
