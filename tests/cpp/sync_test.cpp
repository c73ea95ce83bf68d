// SPDX-License-Identifier: MIT
// bs::mutex, bs::event and bs::event_group: the standard lock protocols,
// timeouts that never end early, interrupted waits that go on, and the
// results of the group's waits.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "basesvc.hpp"
#include "cpp/cpp_test_support.h"

namespace
{
using bs_test::BoundedThread;
using bs_test::Clock;
using bs_test::kBound;
using bs_test::since;
using std::chrono::milliseconds;

// Checks locking, signalling and bit waits, mostly by letting a second thread block or probe while
// the main thread changes the state. Results go into locals captured by reference, which are read
// once the thread has been joined or its scope has closed. Waits that should succeed get the
// generous kBound or no limit, while waits that should fail get short timeouts and are checked for
// a minimum duration only. Several results start with the value the test does not expect, so a
// wait that never ran cannot pass. Events hold at most one pending signal, whereas a group's bits
// stay set until something clears them.
TEST(CppMutex, GuardsCountersThroughEveryStandardLock)
{
    bs::mutex first;
    bs::mutex second;
    std::mutex third;
    long guarded_by_first = 0;
    long guarded_by_second = 0;
    constexpr int kRounds = 2000;
    {
        std::vector<std::unique_ptr<BoundedThread>> threads;
        for (int t = 0; t < 4; ++t) {
            // t is captured by value because the loop goes on changing it while the thread runs;
            // everything else is shared by reference.
            threads.push_back(std::make_unique<BoundedThread>([&, t] {
                for (int i = 0; i < kRounds; ++i) {
                    // Threads name the locks in different orders; scoped_lock
                    // must avoid the deadlock through try_lock.
                    if (t % 2 == 0) {
                        std::scoped_lock lock(first, second, third);
                        ++guarded_by_first;
                        ++guarded_by_second;
                    } else {
                        std::scoped_lock lock(third, second, first);
                        ++guarded_by_first;
                        ++guarded_by_second;
                    }
                    // The scoped_lock has been released by now. first is unlocked before second is
                    // taken, so the single locks are never held together.
                    std::unique_lock<bs::mutex> lock(first);
                    ++guarded_by_first;
                    lock.unlock();
                    std::lock_guard<bs::mutex> guard(second);
                    ++guarded_by_second;
                }
            }));
        }
    }
    // Four threads add twice in each of 2000 rounds, 16000 in all. The counters are plain longs,
    // so an update lost through a failing lock would lower the total.
    EXPECT_EQ(guarded_by_first, 4L * kRounds * 2);
    EXPECT_EQ(guarded_by_second, 4L * kRounds * 2);
}

TEST(CppMutex, IsRecursiveAndTryLockSeesOtherOwners)
{
    bs::mutex mutex;
    mutex.lock();
    ASSERT_TRUE(mutex.try_lock()) << "the owner may take it again";
    // Probes from a separate thread, because the owner's own try_lock succeeds at any depth. A
    // successful probe unlocks on the thread that locked, leaving the mutex as it was.
    const auto other_thread_can_take = [&] {
        bool taken = false;
        BoundedThread other([&] {
            taken = mutex.try_lock();
            if (taken)
                mutex.unlock();
        });
        other.join();
        return taken;
    };
    EXPECT_FALSE(other_thread_can_take());
    // lock and try_lock made two levels, so the mutex becomes free to others only after the second
    // unlock.
    mutex.unlock();
    EXPECT_FALSE(other_thread_can_take()) << "one level of ownership is left";
    mutex.unlock();
    EXPECT_TRUE(other_thread_can_take());
}

TEST(CppMutex, NativeHandleIsTheLibrarysMutex)
{
    bs::mutex mutex;
    // Locks through the C function and probes through the C++ object, so the refusal shows that
    // both act on one mutex.
    ASSERT_EQ(bs_mutex_lock(mutex.native_handle()), 0);
    bool taken = true;
    BoundedThread([&] { taken = mutex.try_lock(); }).join();
    EXPECT_FALSE(taken);
    EXPECT_EQ(bs_mutex_unlock(mutex.native_handle()), 0);
}

TEST(CppEvent, OneSignalReleasesOneWait)
{
    bs::event event;
    EXPECT_FALSE(event.try_wait());
    event.set();
    event.set();
    EXPECT_TRUE(event.wait_for(milliseconds(0)));
    EXPECT_FALSE(event.try_wait()) << "a second set on a signalled event adds nothing";
    event.set();
    EXPECT_TRUE(event.wait_until(Clock::now() + kBound));
    // Subtracting the current time from time_point::min() would overflow the clock's signed
    // duration, so this deadline also covers the extreme of the range.
    EXPECT_FALSE(event.wait_until(Clock::time_point::min())) << "a time long past polls";
    event.set();
    // A deadline in the past still takes a signal that is already pending.
    EXPECT_TRUE(event.wait_until(Clock::time_point::min()));
    event.set();
    // Has no time limit and returns only because of the set just before it.
    event.wait();
    EXPECT_FALSE(event.wait_for(milliseconds(-5))) << "a negative timeout polls";
}

TEST(CppEvent, WakesAWaiterOnAnotherThread)
{
    bs::event ready;
    bs::event go;
    bool woke = false;
    BoundedThread waiter([&] {
        ready.set();
        woke = go.wait_for(kBound);
    });
    ASSERT_TRUE(ready.wait_for(kBound));
    // The waiter may not have reached wait_for yet. The signal is kept for it in that case, so
    // either order wakes it.
    go.set();
    waiter.join();
    EXPECT_TRUE(woke);
}

TEST(CppEvent, TimeoutsNeverEndEarly)
{
    bs::event event;
    for (const auto timeout : {milliseconds(1), milliseconds(30), milliseconds(120)}) {
        // Taken before the call, so the measured time can only be longer than the wait itself,
        // never shorter.
        const auto start = Clock::now();
        EXPECT_FALSE(event.wait_for(timeout));
        EXPECT_GE(Clock::now() - start, timeout);
    }
    // Below a millisecond rounds up to one, never down to a poll.
    const auto start = Clock::now();
    // Cut down to whole milliseconds, 300 microseconds would be 0, and the wait would return at
    // once and fail the lower bound.
    EXPECT_FALSE(event.wait_for(std::chrono::microseconds(300)));
    EXPECT_GE(Clock::now() - start, std::chrono::microseconds(300));
}

TEST(CppEvent, AnInterruptedWaitGoesOnForItsWholeTime)
{
    const bs_test::InterruptingSignal signal;
    bs::event event;
    constexpr milliseconds kTimeout(250);
    milliseconds waited{0};
    bool taken = true;
    BoundedThread waiter([&] {
        // Measured inside the waiter, so the time needed to start the thread does not count
        // towards the 250 ms.
        const auto start = Clock::now();
        taken = event.wait_for(kTimeout);
        waited = since(start);
    });
    bs_test::InterruptingSignal::pester(waiter);
    waiter.join();
    EXPECT_FALSE(taken);
    EXPECT_GE(waited, kTimeout);
}

TEST(CppEventGroup, SetClearAndBitsReportTheWord)
{
    bs::event_group group("cpp-group-with-a-long-name");
    EXPECT_EQ(group.bits(), 0u);
    // set and clear return the word as it stands afterwards: 0x5 | 0x3 is 0x7, and taking 0x2 away
    // leaves 0x5. Clearing no bits changes nothing.
    EXPECT_EQ(group.set(0x5), 0x5u);
    EXPECT_EQ(group.set(0x3), 0x7u);
    EXPECT_EQ(group.clear(0x2), 0x5u);
    EXPECT_EQ(group.clear(0x0), 0x5u);
    EXPECT_EQ(group.bits(), 0x5u);
    unsigned int word = 0;
    // The C call works on the same word the object reports: 0x5 ^ 0x1 is 0x4.
    EXPECT_EQ(bs_bitevent_set(BITEVENT_OP_XOR, &word, group.native_handle(), 0x1), 0);
    EXPECT_EQ(group.bits(), 0x4u);
}

TEST(CppEventGroup, WaitsThatHoldAtOnceReturnTheirBits)
{
    struct Case {
        unsigned int word, mask;
        bool any, clear;
        std::optional<unsigned int> result;
        unsigned int word_after;
    };
    // A wait returns the bits of the mask that are set, and clear removes just those: word 0x5
    // with mask 0x3 gives 0x1 and leaves 0x4. An empty mask satisfies wait_all with 0x0, a success
    // distinct from nullopt, but can never satisfy wait_any. A failed wait leaves the word alone
    // even when clear is asked for.
    const Case cases[] = {
        {0x7, 0x3, false, false, 0x3u, 0x7},        {0x7, 0x3, false, true, 0x3u, 0x4},
        {0x5, 0x3, true, false, 0x1u, 0x5},         {0x5, 0x3, true, true, 0x1u, 0x4},
        {0x5, 0x0, false, false, 0x0u, 0x5},        {0x5, 0x0, false, true, 0x0u, 0x5},
        {0x4, 0x3, true, false, std::nullopt, 0x4}, {0x4, 0x3, false, true, std::nullopt, 0x4},
        {0x5, 0x0, true, false, std::nullopt, 0x5},
    };
    for (const Case &c : cases) {
        // A fresh group for each row, so bits left by one case cannot satisfy the next.
        bs::event_group group("table");
        group.set(c.word);
        const auto result =
            c.any ? group.wait_any(c.mask, milliseconds(0), c.clear) : group.wait_all(c.mask, milliseconds(0), c.clear);
        EXPECT_EQ(result, c.result) << std::hex << "word " << c.word << " mask " << c.mask << " any " << c.any;
        EXPECT_EQ(group.bits(), c.word_after) << std::hex << "word " << c.word << " mask " << c.mask;
    }
}

TEST(CppEventGroup, TimedWaitsEndNotBeforeTheirTimeout)
{
    bs::event_group group("timeout");
    // Sets a bit outside the mask 0x3, so the group is not empty but the wait still has nothing to
    // return.
    group.set(0x4);
    for (const auto timeout : {milliseconds(1), milliseconds(40)}) {
        auto start = Clock::now();
        EXPECT_EQ(group.wait_all(0x3, timeout), std::nullopt);
        EXPECT_GE(Clock::now() - start, timeout);
        start = Clock::now();
        // An empty mask can never be satisfied by wait_any, yet the call must last its whole
        // timeout instead of failing at once.
        EXPECT_EQ(group.wait_any(0x0, timeout, true), std::nullopt);
        EXPECT_GE(Clock::now() - start, timeout);
    }
}

TEST(CppEventGroup, AWaiterForAllBitsWakesWhenTheLastArrives)
{
    bs::event_group group("all");
    std::optional<unsigned int> seen;
    BoundedThread waiter([&] { seen = group.wait_all(0x3, true); });
    // The word goes through 0x1 and 0x5 to 0x7, and only the last holds both bits of 0x3. A waiter
    // that starts late finds 0x7 and returns the same result.
    group.set(0x1);
    group.set(0x4);
    group.set(0x2);
    waiter.join();
    EXPECT_EQ(seen, 0x3u);
    EXPECT_EQ(group.bits(), 0x4u) << "clear takes the waited bits only";

    BoundedThread timed([&] { seen = group.wait_any(0x18, kBound); });
    group.set(0x10);
    timed.join();
    // Of the mask 0x18 only 0x10 is set. The 0x4 left over from the first half is outside the mask
    // and is not reported.
    EXPECT_EQ(seen, 0x10u);
}

TEST(CppEventGroup, AnInterruptedWaitGoesOnForItsWholeTime)
{
    const bs_test::InterruptingSignal signal;
    bs::event_group group("signal");
    constexpr milliseconds kTimeout(250);
    milliseconds waited{0};
    // Starts as a success holding 0, so nullopt can only have come from the wait.
    std::optional<unsigned int> seen = 0u;
    BoundedThread waiter([&] {
        const auto start = Clock::now();
        seen = group.wait_any(0x1, kTimeout);
        waited = since(start);
    });
    bs_test::InterruptingSignal::pester(waiter);
    waiter.join();
    EXPECT_EQ(seen, std::nullopt);
    EXPECT_GE(waited, kTimeout);
}

TEST(CppEventGroup, AnUntimedWaitSurvivesSignals)
{
    const bs_test::InterruptingSignal signal;
    bs::event_group group("untimed");
    std::optional<unsigned int> seen;
    BoundedThread waiter([&] { seen = group.wait_any(0x2); });
    // Ten signals 2 ms apart, so even if the first arrive before the thread blocks, later ones can
    // find it waiting.
    for (int i = 0; i < 10; ++i) {
        pthread_kill(waiter.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(milliseconds(2));
    }
    // Has to be checked before the set below, which ends the wait properly.
    EXPECT_FALSE(waiter.finished()) << "a signal must not end the wait";
    group.set(0x2);
    waiter.join();
    EXPECT_EQ(seen, 0x2u);
}

// A waiter woken by a set whose bits a clear takes away before the waiter
// runs gets nothing. Which of the two happens first is up to the scheduler:
// the result is either the bit or nullopt, never an empty success.
TEST(CppEventGroup, AConsumedWakeUpIsNoSuccess)
{
    constexpr int kRounds = 20;
    int empty = 0;
    for (int round = 0; round < kRounds; ++round) {
        bs::event_group group("consumed");
        std::atomic<bool> started{false};
        std::optional<unsigned int> seen;
        BoundedThread waiter([&] {
            started = true;
            // The timeout is needed because no further set follows: if the clear wins, an untimed
            // wait would never return.
            seen = group.wait_any(0x1, milliseconds(100));
        });
        while (!started)
            std::this_thread::yield();
        // Not needed for the assertion, only to let the waiter block first
        // (else it simply times out).
        std::this_thread::sleep_for(milliseconds(2));
        group.set(0x1);
        group.clear(0x1);
        waiter.join();
        if (seen.has_value())
            EXPECT_EQ(*seen, 0x1u);
        else
            ++empty;
    }
    // Printed and not asserted, since the count depends on scheduling and any value from 0 to 20
    // is valid.
    std::printf("waits that got nothing: %d of %d\n", empty, kRounds);
}
} // namespace
