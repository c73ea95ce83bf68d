// SPDX-License-Identifier: MIT
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>

#include "basesvc.h"
#include "support/bitevent_view.h"
#include "sync_test_support.h"

using bs_test::bitevent_view;
using bs_test::eventually_waiting;
using bs_test::monotonic_ms;
using bs_test::WaiterThread;

namespace
{

// Exercises CXosBitsetEvent, a word of event bits that threads set and wait on, and the
// bs_bitevent functions that front it. Table-driven cases check the set operations and the waits
// decided on entry, all on the calling thread. The threaded cases start a WaiterThread, hold until
// eventually_waiting sees it queued, and only then set bits; a set made earlier would be found on
// entry and test a different path. Outcomes are read from the waiter's result and out value and
// from the word left in the group.
constexpr unsigned int kAny = BITEVENT_WAIT_ANY;
constexpr unsigned int kClear = BITEVENT_WAIT_CLEAR;
constexpr unsigned int kTimed = BITEVENT_WAIT_TIMED;

// A record is either queued with a waiter or kept in the pool, so the sum is how many the group
// holds, whatever their present use.
unsigned int records_of(CXosBitsetEvent &group)
{
    return bitevent_view::waiting(group) + bitevent_view::pooled(group);
}

TEST(BitEventGroup, NameKeepsFifteenCharactersAndZeroFills)
{
    const CXosBitsetEvent named("twenty_characters_xx");
    // The shorter initialiser zero-fills the rest of the array, so comparing all 16 bytes checks
    // the terminator and the padding as well as the 15 characters kept.
    const char kept[16] = "twenty_characte";
    EXPECT_EQ(memcmp(bitevent_view::name(named), kept, sizeof kept), 0);

    const CXosBitsetEvent short_name("abc");
    const char short_kept[16] = "abc";
    EXPECT_EQ(memcmp(bitevent_view::name(short_name), short_kept, sizeof short_kept), 0);

    const CXosBitsetEvent unnamed;
    const char nothing[16] = {};
    EXPECT_EQ(memcmp(bitevent_view::name(unnamed), nothing, sizeof nothing), 0);
}

// The group starts at word, then op is applied with mask. The value in expected must come back
// through the out pointer and also be what the group stores.
struct SetCase {
    unsigned int word;
    unsigned int op;
    unsigned int mask;
    unsigned int expected;
};

TEST(BitEventGroup, SetOperationsComputeTheNewWord)
{
    // The rows with a bare number as op expect the mask's bits to be added to the word: 0x0F0 with
    // mask 0x100 gives 0x1F0. An AND with mask 0 empties the word.
    const SetCase cases[] = {
        {0x0F0, BITEVENT_OP_OR, 0x00F, 0x0FF},
        {0x0F0, BITEVENT_OP_AND, 0x030, 0x030},
        {0x0F0, BITEVENT_OP_ASSIGN, 0x001, 0x001},
        {0x0F0, BITEVENT_OP_XOR, 0x0FF, 0x00F},
        {0x0F0, 4, 0x100, 0x1F0},
        {0x0F0, 7, 0x001, 0x0F1},
        {0x0F0, 0xFFFFFFFF, 0x00F, 0x0FF},
        {0x0F0, BITEVENT_OP_AND, 0, 0},
    };
    for (const SetCase &c : cases) {
        CXosBitsetEvent group("g");
        ASSERT_EQ(group.set_event(BITEVENT_OP_ASSIGN, c.word, nullptr), 0);
        // No row expects 0xDEAD, so a call that leaves out unwritten fails the comparison.
        unsigned int out = 0xDEAD;
        EXPECT_EQ(group.set_event(c.op, c.mask, &out), 0);
        EXPECT_EQ(out, c.expected) << "op " << c.op;
        EXPECT_EQ(group.get_event_bits(), c.expected) << "op " << c.op;
    }
}

// On success out is the part of the word that the mask selects; on a timeout it is 0. The
// word_after field differs from word only where a clearing wait succeeded.
struct EntryCase {
    unsigned int word;
    unsigned int flags;
    unsigned int mask;
    int result;
    unsigned int out;
    unsigned int word_after;
};

// Every case that does not hold on entry is a timed wait of 0, which gives up
// at once.
TEST(BitEventGroup, WaitOnEntryTestsAllOrAnyAndClearsOnSuccess)
{
    // With word 0x5 and mask 0x3, an all-bits wait lacks 0x2 and times out, while an any-bit wait
    // succeeds with 0x1 and, when clearing, leaves 0x4. An empty mask splits the two modes: all of
    // no bits holds at once, any of no bits cannot hold.
    const EntryCase cases[] = {
        {0x0, 0, 0x0, 0, 0x0, 0x0},
        {0x0, kAny | kTimed, 0x0, BITEVENT_ERR_TIMEOUT, 0x0, 0x0},
        {0x7, 0, 0x3, 0, 0x3, 0x7},
        {0x7, kClear, 0x3, 0, 0x3, 0x4},
        {0x5, kTimed, 0x3, BITEVENT_ERR_TIMEOUT, 0x0, 0x5},
        {0x5, kTimed | kClear, 0x3, BITEVENT_ERR_TIMEOUT, 0x0, 0x5},
        {0x5, kAny, 0x3, 0, 0x1, 0x5},
        {0x5, kAny | kClear, 0x3, 0, 0x1, 0x4},
        {0x4, kAny | kTimed, 0x3, BITEVENT_ERR_TIMEOUT, 0x0, 0x4},
        {0xFFFFFFFF, kClear, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0x0},
        // Bits outside the three defined flags are carried and ignored.
        {0x1, 0x80 | kAny, 0x1, 0, 0x1, 0x1},
    };
    for (const EntryCase &c : cases) {
        CXosBitsetEvent group("g");
        group.set_event(BITEVENT_OP_ASSIGN, c.word, nullptr);
        unsigned int out = 0xDEAD;
        const long long start = monotonic_ms();
        EXPECT_EQ(group.wait_event(c.flags, c.mask, &out, 0), c.result) << c.word << " " << c.flags << " " << c.mask;
        // A loose ceiling: it catches a wait that blocked without failing on a slow machine.
        EXPECT_LT(monotonic_ms() - start, 5000);
        EXPECT_EQ(out, c.out) << c.word << " " << c.flags << " " << c.mask;
        EXPECT_EQ(group.get_event_bits(), c.word_after) << c.word << " " << c.flags << " " << c.mask;
    }
}

TEST(BitEventGroup, AllBitsWaiterWakesWhenTheLastBitArrives)
{
    CXosBitsetEvent group("g");
    // Bit 0x4 lies outside the waiter's mask. It must not help the wait to succeed or appear in
    // out, yet it stays in the word, hence 0x3 and 0x7 at the end.
    group.set_event(BITEVENT_OP_OR, 0x4, nullptr);
    WaiterThread waiter(group, 0, 0x3);
    ASSERT_TRUE(eventually_waiting(group, 1));
    group.set_event(BITEVENT_OP_OR, 0x1, nullptr);
    // The word is now 0x5, which has only one of the two wanted bits, so this set must leave the
    // waiter blocked.
    EXPECT_FALSE(waiter.done());
    group.set_event(BITEVENT_OP_OR, 0x2, nullptr);
    EXPECT_EQ(waiter.result(), 0);
    EXPECT_EQ(waiter.out(), 0x3u);
    EXPECT_EQ(group.get_event_bits(), 0x7u);
}

// A set goes through the waiters in the order they queued. It wakes first, then clearing, and
// carries on with the word clearing will leave, which is 0, so third stays queued.
TEST(BitEventGroup, SetStopsWakingAfterAClearingWaiter)
{
    CXosBitsetEvent group("g");
    WaiterThread first(group, kAny, 0x1);
    ASSERT_TRUE(eventually_waiting(group, 1));
    // Each waiter starts only after the one before it is counted as queued. That fixes the order
    // the test depends on.
    WaiterThread clearing(group, kAny | kClear, 0x1);
    ASSERT_TRUE(eventually_waiting(group, 2));
    WaiterThread third(group, kAny, 0x1);
    ASSERT_TRUE(eventually_waiting(group, 3));

    group.set_event(BITEVENT_OP_OR, 0x1, nullptr);
    EXPECT_EQ(clearing.result(), 0);
    EXPECT_EQ(clearing.out(), 0x1u);
    EXPECT_EQ(first.result(), 0);
    // 0x1 if it re-tested before the clearing waiter ran, 0 after it.
    EXPECT_TRUE(first.out() == 0x1u || first.out() == 0u) << first.out();
    EXPECT_EQ(group.get_event_bits(), 0u);
    // The count falls from three to one once both woken waiters have left, and the one remaining
    // is third.
    ASSERT_TRUE(eventually_waiting(group, 1));
    EXPECT_FALSE(third.done());

    group.set_event(BITEVENT_OP_OR, 0x1, nullptr);
    EXPECT_EQ(third.result(), 0);
    EXPECT_EQ(third.out(), 0x1u);
}

// The clearing waiter ahead takes only its own bit; the set goes on with the
// word as that waiter will leave it and wakes the later waiter, whose bit
// stays set, at once instead of at its deadline.
TEST(BitEventGroup, ClearingWaiterLeavesLaterWaitersTheBitsItDoesNotTake)
{
    // The later waiter varies: any-bit, any-bit with a deadline, all-bits, and a mask that
    // overlaps the bit being cleared. After the set the word is 0x3, the clearing waiter takes
    // 0x1, and the 0x2 left over satisfies every row.
    const struct {
        unsigned int later_flags;
        unsigned int later_mask;
    } cases[] = {{kAny, 0x2}, {kAny | kTimed, 0x2}, {0, 0x2}, {kAny, 0x3}};
    for (const auto &c : cases) {
        CXosBitsetEvent group("g");
        WaiterThread clearing(group, kAny | kClear, 0x1);
        ASSERT_TRUE(eventually_waiting(group, 1));
        // The 60 second timeout is twice the 30 second limit checked below, so a waiter released
        // by its deadline cannot pass for one woken by the set.
        WaiterThread later(group, c.later_flags, c.later_mask, 60000);
        ASSERT_TRUE(eventually_waiting(group, 2));

        const long long start = monotonic_ms();
        group.set_event(BITEVENT_OP_OR, 0x3, nullptr);
        EXPECT_EQ(clearing.result(), 0);
        EXPECT_EQ(clearing.out(), 0x1u);
        EXPECT_EQ(later.result(), 0) << c.later_flags << " " << c.later_mask;
        EXPECT_LT(monotonic_ms() - start, 30000) << "woken only by its deadline";
        // 0x2 alone once the clearing waiter ran; an any-bit wait on 0x3
        // that re-tested first also sees 0x1.
        EXPECT_EQ(later.out() & 0x2u, 0x2u) << c.later_flags << " " << c.later_mask;
        // The later waiter has no clear flag, so the bit it waited for remains.
        EXPECT_EQ(group.get_event_bits(), 0x2u);
    }
}

// A clearing waiter that takes every bit a later waiter wants leaves it
// blocked, as the set goes on with the word the clearing waiter leaves.
TEST(BitEventGroup, ClearingWaiterThatTakesTheBitsKeepsLaterWaitersBlocked)
{
    CXosBitsetEvent group("g");
    WaiterThread clearing(group, kAny | kClear, 0x3);
    ASSERT_TRUE(eventually_waiting(group, 1));
    WaiterThread later(group, kAny, 0x2);
    ASSERT_TRUE(eventually_waiting(group, 2));

    // The clearing waiter takes both bits, 0x3 without 0x3 is 0, and the later waiter's 0x2 finds
    // nothing.
    group.set_event(BITEVENT_OP_OR, 0x3, nullptr);
    EXPECT_EQ(clearing.result(), 0);
    EXPECT_EQ(clearing.out(), 0x3u);
    ASSERT_TRUE(eventually_waiting(group, 1));
    EXPECT_FALSE(later.done());
    group.set_event(BITEVENT_OP_OR, 0x2, nullptr);
    EXPECT_EQ(later.result(), 0);
    EXPECT_EQ(later.out(), 0x2u);
}

// A wait whose bits are there on entry claims them without the group's
// mutex: it returns while another thread holds the mutex, and its
// clear-on-success takes exactly its mask bits.
TEST(BitEventGroup, WaitWhoseBitsAreThereReturnsWhileTheMutexIsHeld)
{
    struct ClaimCase {
        unsigned int flags;
        unsigned int mask;
        unsigned int out;
        unsigned int word_after;
    };
    const ClaimCase cases[] = {
        {kClear, 0x6, 0x6, 0x19},
        {kAny | kClear, 0x30, 0x10, 0xF},
        {0, 0x3, 0x3, 0x1F},
        {kAny, 0x21, 0x1, 0x1F},
    };
    for (const ClaimCase &c : cases) {
        CXosBitsetEvent group("g");
        group.set_event(BITEVENT_OP_ASSIGN, 0x1F, nullptr);
        const bs_internal::bitevent_parts parts = bs_internal::bitevent_parts_of(group);
        pthread_mutex_lock(&parts.mutex);
        WaiterThread claimer(group, c.flags, c.mask);
        const bool returned = bs_test::eventually([&] { return claimer.done(); });
        pthread_mutex_unlock(&parts.mutex);
        EXPECT_TRUE(returned) << c.flags << " " << c.mask;
        EXPECT_EQ(claimer.result(), 0);
        EXPECT_EQ(claimer.out(), c.out) << c.flags << " " << c.mask;
        EXPECT_EQ(group.get_event_bits(), c.word_after) << c.flags << " " << c.mask;
    }
}

// Bits written while the waiter's deadline passes, with no set to post it,
// are found by the re-test: the wait succeeds although it timed out. The
// test must catch the waiter inside its wait; a waiter that a loaded machine
// let time out first proves nothing, and the case is run again with a longer
// timeout.
TEST(BitEventGroup, TimedOutWaiterStillSucceedsOnTheRetest)
{
    CXosBitsetEvent group("g");
    const bs_internal::bitevent_parts parts = bs_internal::bitevent_parts_of(group);
    for (unsigned int timeout_ms = 100; timeout_ms <= 6400; timeout_ms *= 4) {
        const long long start = monotonic_ms();
        WaiterThread timed(group, kTimed, 0x2, timeout_ms);
        ASSERT_TRUE(bs_test::eventually([&] { return bitevent_view::waiting(group) == 1 || timed.done(); }));
        pthread_mutex_lock(&parts.mutex);
        if (parts.waiters.count == 1) {
            // The waiter cannot leave while the mutex is held, and it began
            // to wait before now: its deadline passes.
            const long long held_from = monotonic_ms();
            bs_test::eventually([&] { return monotonic_ms() - held_from > timeout_ms + 50; });
            parts.event_bits |= 0x2;
            pthread_mutex_unlock(&parts.mutex);
            EXPECT_EQ(timed.result(), 0);
            EXPECT_GE(monotonic_ms() - start, timeout_ms);
            EXPECT_EQ(timed.out(), 0x2u);
            EXPECT_EQ(group.get_event_bits(), 0x2u);
            return;
        }
        pthread_mutex_unlock(&parts.mutex);
        EXPECT_EQ(timed.result(), BITEVENT_ERR_TIMEOUT);
        std::printf("the waiter timed out before it was seen waiting, %u ms: trying a longer timeout\n", timeout_ms);
    }
    FAIL() << "the waiter was never seen inside its wait";
}

// An any-bit wait on an empty mask cannot succeed, which leaves the timeout as the only way out.
// The elapsed time has only a lower bound because a wakeup may come late.
TEST(BitEventGroup, TimedWaitThatNeverHoldsTimesOutWithNothingOut)
{
    CXosBitsetEvent group("g");
    unsigned int out = 0xDEAD;
    const long long start = monotonic_ms();
    EXPECT_EQ(group.wait_event(kAny | kTimed, 0x0, &out, 120), BITEVENT_ERR_TIMEOUT);
    EXPECT_GE(monotonic_ms() - start, 120);
    EXPECT_EQ(out, 0u);
}

// Timeouts with the top bit set are long waits, not deadlines in the past.
TEST(BitEventGroup, TimeoutsWithTheTopBitSetWaitLikeAnyOther)
{
    // These are about 24.9 and 49.7 days in milliseconds. Read as signed 32-bit numbers they would
    // be negative and the wait would end at once.
    for (const unsigned int timeout : {0x80000000u, 0xFFFFFFFEu}) {
        CXosBitsetEvent group("g");
        WaiterThread waiter(group, kTimed, 0x1, timeout);
        ASSERT_TRUE(eventually_waiting(group, 1));
        // Here eventually is meant to run out: 200 ms pass and the waiter is still blocked. The
        // set that follows then shows it can be woken normally.
        EXPECT_FALSE(bs_test::eventually([&] { return waiter.done(); }, 200)) << timeout;
        group.set_event(BITEVENT_OP_OR, 0x1, nullptr);
        EXPECT_EQ(waiter.result(), 0) << timeout;
        EXPECT_EQ(waiter.out(), 0x1u);
    }
}

TEST(BitEventGroup, ForeverTimeoutMeansNoDeadline)
{
    CXosBitsetEvent group("g");
    // The timed flag is set, yet this timeout value stands for no deadline, so the set is what
    // ends the wait.
    WaiterThread waiter(group, kTimed, 0x1, BITEVENT_WAIT_FOREVER);
    ASSERT_TRUE(eventually_waiting(group, 1));
    group.set_event(BITEVENT_OP_OR, 0x1, nullptr);
    EXPECT_EQ(waiter.result(), 0);
}

TEST(BitEventGroup, RecordsAreReusedAndOnlyAsManyAsEverWaitedAtOnce)
{
    CXosBitsetEvent group("g");
    // The expected total follows the largest round so far: 3, 3, 3, 3, 4. In the round of two, two
    // records are queued and one stays pooled; only the last round needs a new one.
    const unsigned int rounds[] = {3, 2, 3, 1, 4};
    unsigned int most = 0;
    for (const unsigned int waiters : rounds) {
        {
            std::vector<std::unique_ptr<WaiterThread>> threads;
            for (unsigned int i = 0; i < waiters; ++i) {
                threads.push_back(std::make_unique<WaiterThread>(group, 0, 0x1));
                // Waiting for each thread to queue puts all of them in the group together, which
                // the record count relies on.
                ASSERT_TRUE(eventually_waiting(group, i + 1));
            }
            most = std::max(most, waiters);
            EXPECT_EQ(records_of(group), most);
            // None of the waiters clears, so this one set releases the whole round.
            group.set_event(BITEVENT_OP_ASSIGN, 0x1, nullptr);
            for (auto &thread : threads)
                EXPECT_EQ(thread->result(), 0);
        }
        // The word must be empty before the next round, or its waiters would succeed on entry and
        // never queue.
        group.set_event(BITEVENT_OP_ASSIGN, 0x0, nullptr);
        EXPECT_EQ(bitevent_view::waiting(group), 0u);
        EXPECT_EQ(bitevent_view::pooled(group), most);
    }
}

TEST(BitEventGroup, CloseLeavesTheWordReadable)
{
    CXosBitsetEvent group("g");
    // A completed wait comes first, so close runs on a group that has already been used by a
    // waiter. Closing twice must succeed both times.
    WaiterThread waiter(group, 0, 0x1);
    ASSERT_TRUE(eventually_waiting(group, 1));
    group.set_event(BITEVENT_OP_OR, 0x3, nullptr);
    ASSERT_EQ(waiter.result(), 0);
    EXPECT_EQ(group.close(), 0);
    EXPECT_EQ(group.get_event_bits(), 0x3u);
    EXPECT_EQ(group.close(), 0);
}

// These functions take the out pointer and the group before the mask, unlike the methods. The word
// goes from 0x6 to 0x4 by the XOR, the clearing wait takes that 0x4, and the last wait then times
// out on an empty word.
TEST(BitEventFunctions, ForwardWithTheirOwnArgumentOrder)
{
    CXosBitsetEvent *group = nullptr;
    ASSERT_EQ(bs_bitevent_create("timer_evt", &group), 0);
    ASSERT_NE(group, nullptr);
    unsigned int out = 0;
    EXPECT_EQ(bs_bitevent_set(BITEVENT_OP_OR, &out, group, 0x6), 0);
    EXPECT_EQ(out, 0x6u);
    EXPECT_EQ(bs_bitevent_set(BITEVENT_OP_XOR, nullptr, group, 0x2), 0);
    EXPECT_EQ(bs_bitevent_wait(kAny | kClear | kTimed, &out, group, 0x5, 0), 0);
    EXPECT_EQ(out, 0x4u);
    EXPECT_EQ(bs_bitevent_wait(kTimed, &out, group, 0x4, 0), BITEVENT_ERR_TIMEOUT);
    EXPECT_EQ(bs_bitevent_destory(group), 0);
}

TEST(BitEventFunctions, NullGroupFailsEveryFunction)
{
    unsigned int out = 0;
    EXPECT_EQ(bs_bitevent_set(BITEVENT_OP_OR, &out, nullptr, 1), -1);
    EXPECT_EQ(bs_bitevent_wait(0, &out, nullptr, 1, 0), -1);
    EXPECT_EQ(bs_bitevent_destory(nullptr), -1);
}

} // namespace
