// SPDX-License-Identifier: MIT
// Eight application threads run, restart, stop, destroy and re-create 10,000
// timers for BASESVC_STRESS_SECONDS (default 1 s) while the callbacks run and
// stop timers of their own choosing.
//
// Every timer has a record of what the test expects of it. Records are read
// and written only under the timer mutex: the application threads hold it
// around each call they make, and callbacks run with it held. So a record
// always describes its timer exactly, and a timer destroyed and re-created
// by an application thread is never seen half-way by a callback.
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/stress.h"
#include "timer/service_fixture.h"

namespace
{
using bs_test::CountingMemory;
using bs_test::ticks_between;

constexpr int kAppThreads = 8;
constexpr int kTimersPerThread = 1250;
constexpr uint32_t kLongestInterval = 1000;
// Pending one-shots fire within their interval once the traffic stops; this
// is the bound on that wait, wide enough for an emulator.
constexpr std::chrono::seconds kDrainBound{30};
constexpr uint32_t kAnHour = 3600 * 1000;

struct Record {
    _bsTimerId_t *timer = nullptr;
    uint32_t interval = 0;
    bool periodic = false;
    // One-shot: run and neither fired, stopped nor restarted since.
    // Periodic: running.
    bool pending = false;
    // The earliest tick the next firing may come at.
    uint32_t due = 0;
};

struct Counts {
    unsigned long runs = 0;
    unsigned long restarts = 0;
    unsigned long stops = 0;
    unsigned long recreations = 0;
    unsigned long one_shot_firings = 0;
    unsigned long periodic_firings = 0;
    unsigned long callback_calls = 0;
    unsigned long refused_calls = 0;
    unsigned long early_firings = 0;
    unsigned long unexpected_firings = 0;
    unsigned long wrong_deadlines = 0;
    unsigned long wrong_slots = 0;
};

// Everything the test and its callbacks share; guarded by the timer mutex
// except stop_traffic.
struct Stress {
    std::vector<Record> records = std::vector<Record>(kAppThreads * kTimersPerThread);
    Counts counts;
    bool callbacks_act = true;
    std::mt19937 callback_random{77};
    std::atomic<bool> stop_traffic{false};
};

Stress *g_stress = nullptr;

class TimerLock
{
public:
    TimerLock()
    {
        bs_mutex_lock(g_bs_timer_mtx);
    }
    ~TimerLock()
    {
        bs_mutex_unlock(g_bs_timer_mtx);
    }
    TimerLock(const TimerLock &) = delete;
    TimerLock &operator=(const TimerLock &) = delete;
};

void on_expiry(_bsTimerId_t *timer, void *user_data);

// Mostly short intervals so that many timers fire; some long ones, which the
// traffic mostly restarts, stops or destroys before they are due.
void choose_kind(Record &record, std::mt19937 &random)
{
    const unsigned int pick = random() % 100;
    record.periodic = pick < 5;
    if (record.periodic)
        record.interval = 1 + random() % 50;
    else if (pick < 75)
        record.interval = random() % 21;
    else
        record.interval = random() % (kLongestInterval + 1);
}

// The caller holds the timer mutex.
void create_timer(Stress &stress, Record &record, std::mt19937 &random)
{
    choose_kind(record, random);
    const _bsTimerParam_t param{record.interval, record.periodic ? 1 : 0, &record, on_expiry};
    record.pending = false;
    if (bs_timer_create(&param, &record.timer) != 0) {
        record.timer = nullptr;
        ++stress.counts.refused_calls;
    }
}

// The caller holds the timer mutex, so the deadline the library computes
// lies between the tick read before the call and the one read after it.
void run_timer(Stress &stress, Record &record)
{
    const uint32_t before = bs_get_tick_count();
    if (bs_timer_run(record.timer) != 0) {
        ++stress.counts.refused_calls;
        return;
    }
    const uint32_t after = bs_get_tick_count();
    ++(record.pending ? stress.counts.restarts : stress.counts.runs);
    record.pending = true;
    record.due = before + record.interval;
    const int32_t late = ticks_between(record.due, record.timer->deadline);
    if (late < 0 || late > ticks_between(before, after))
        ++stress.counts.wrong_deadlines;
}

void stop_timer(Stress &stress, Record &record)
{
    bs_timer_stop(record.timer);
    record.pending = false;
    ++stress.counts.stops;
}

void recreate_timer(Stress &stress, Record &record, std::mt19937 &random)
{
    bs_timer_destory(record.timer);
    ++stress.counts.recreations;
    create_timer(stress, record, random);
}

// A periodic timer is re-armed from the pass's one reading of the tick count
// before its callback runs, so deadline - interval is that reading: the pass
// that fired the timer must not have read a tick before it was due.
void check_firing(Stress &stress, Record &record, _bsTimerId_t *timer)
{
    Counts &counts = stress.counts;
    if (record.timer != timer || !record.pending) {
        ++counts.unexpected_firings;
        return;
    }
    if (ticks_between(record.due, bs_get_tick_count()) < 0)
        ++counts.early_firings;
    if (!record.periodic) {
        record.pending = false;
        ++counts.one_shot_firings;
        counts.wrong_slots += timer->heap_index == -1 ? 0 : 1;
        return;
    }
    if (ticks_between(record.due, timer->deadline - record.interval) < 0)
        ++counts.early_firings;
    counts.wrong_slots += timer->heap_index >= 0 ? 0 : 1;
    record.due = timer->deadline;
    ++counts.periodic_firings;
}

// Callbacks run or stop any timer: application threads hold the mutex while
// they destroy and re-create one, so every record's timer is alive here.
void act_from_callback(Stress &stress)
{
    Record &other = stress.records[stress.callback_random() % stress.records.size()];
    if (other.timer == nullptr)
        return;
    if (stress.callback_random() % 2 == 0)
        run_timer(stress, other);
    else
        stop_timer(stress, other);
    ++stress.counts.callback_calls;
}

void on_expiry(_bsTimerId_t *timer, void *user_data)
{
    Stress &stress = *g_stress;
    check_firing(stress, *static_cast<Record *>(user_data), timer);
    if (stress.callbacks_act)
        act_from_callback(stress);
}

void run_application(Stress &stress, int thread_index)
{
    std::mt19937 random(1000 + thread_index);
    Record *own = &stress.records[thread_index * kTimersPerThread];
    while (!stress.stop_traffic.load()) {
        Record &record = own[random() % kTimersPerThread];
        const unsigned int pick = random() % 100;
        const TimerLock lock;
        if (record.timer == nullptr)
            create_timer(stress, record, random);
        else if (pick < 60)
            run_timer(stress, record);
        else if (pick < 85)
            stop_timer(stress, record);
        else
            recreate_timer(stress, record, random);
    }
}

// Periodic timers would keep the service thread busy while the one-shots
// drain, and callbacks would keep starting new runs: both stop here.
void quiet_down(Stress &stress)
{
    const TimerLock lock;
    stress.callbacks_act = false;
    for (Record &record : stress.records) {
        if (record.periodic && record.pending)
            stop_timer(stress, record);
    }
}

int pending_one_shots(Stress &stress)
{
    const TimerLock lock;
    int pending = 0;
    for (const Record &record : stress.records)
        pending += record.pending && !record.periodic ? 1 : 0;
    return pending;
}

bool one_shots_drain(Stress &stress)
{
    const auto give_up = std::chrono::steady_clock::now() + kDrainBound;
    while (pending_one_shots(stress) != 0) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void run_for_an_hour(Stress &stress, Record &record)
{
    bs_timer_destory(record.timer);
    record = Record{};
    record.interval = kAnHour;
    const _bsTimerParam_t param{kAnHour, 0, &record, on_expiry};
    if (bs_timer_create(&param, &record.timer) == 0)
        run_timer(stress, record);
    else
        ++stress.counts.refused_calls;
}

// Some timers are left running, an hour ahead, for the teardown to free.
// After the stop no callback runs, so the heap slots are final: stopped
// timers are the test's to destroy, running ones the teardown's to free.
void tear_down(Stress &stress)
{
    {
        const TimerLock lock;
        for (size_t i = 0; i < stress.records.size(); i += 7)
            run_for_an_hour(stress, stress.records[i]);
    }
    bs_timer_global_stop();
    {
        const TimerLock lock;
        for (Record &record : stress.records) {
            if (record.timer != nullptr && record.timer->heap_index == -1)
                bs_timer_destory(record.timer);
        }
    }
    bs_timer_global_uninit();
}

std::string summary(const Counts &counts)
{
    return std::to_string(counts.runs) + " runs, " + std::to_string(counts.restarts) + " restarts, " +
           std::to_string(counts.stops) + " stops, " + std::to_string(counts.recreations) +
           " destroyed and re-created, " + std::to_string(counts.one_shot_firings) + " one-shot and " +
           std::to_string(counts.periodic_firings) + " periodic firings, " + std::to_string(counts.callback_calls) +
           " runs and stops from callbacks";
}

TEST(TimerServiceStress, TimersNeverFireEarlyAndOneShotsFireExactlyOnce)
{
    const bs_test::Watchdog watchdog("timer service stress");
    CountingMemory::install();
    ASSERT_EQ(bs_timer_global_init(), 0);
    ASSERT_EQ(g_bs_timer_inited, 1);
    Stress stress;
    g_stress = &stress;
    {
        const TimerLock lock;
        std::mt19937 random(1);
        for (Record &record : stress.records)
            create_timer(stress, record, random);
    }

    std::vector<std::thread> applications;
    for (int i = 0; i < kAppThreads; ++i)
        applications.emplace_back(run_application, std::ref(stress), i);
    std::this_thread::sleep_for(bs_test::stress_duration());
    stress.stop_traffic.store(true);
    for (std::thread &application : applications)
        application.join();
    quiet_down(stress);
    EXPECT_TRUE(one_shots_drain(stress)) << pending_one_shots(stress) << " one-shot runs never fired";
    tear_down(stress);
    EXPECT_EQ(CountingMemory::live, 0) << "teardown left blocks of the service behind";
    CountingMemory::restore();
    g_stress = nullptr;

    const Counts &counts = stress.counts;
    EXPECT_EQ(counts.early_firings, 0u);
    EXPECT_EQ(counts.unexpected_firings, 0u) << "a timer fired while stopped, or a one-shot twice";
    EXPECT_EQ(counts.wrong_deadlines, 0u);
    EXPECT_EQ(counts.wrong_slots, 0u) << "a callback saw its timer in the wrong heap state";
    EXPECT_EQ(counts.refused_calls, 0u);
    EXPECT_GT(counts.one_shot_firings, 0u);
    EXPECT_GT(counts.periodic_firings, 0u);
    EXPECT_GT(counts.recreations, 0u);
    bs_test::report_operations("timer service", summary(counts));
}

} // namespace
