// SPDX-License-Identifier: MIT
// Many waiters and setters on one group with random masks and flags, for a
// bounded time. The word is laid out so that the checks need no model:
//   bits 0..15  shared: setters flip them at random, waiters wait on them;
//   bits 16..23 tokens: one producer sets a token only when it is clear, and
//               clearing waiters consume them, so tokens are conserved;
//   bits 24..31 sentinel: set once, never in any mask, so never cleared.
// Each run has 32 threads and lasts BASESVC_STRESS_SECONDS (default 1 s).
#include <atomic>
#include <bitset>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "basesvc.h"
#include "support/stress.h"
#include "sync_test_support.h"

using bs_test::eventually;

namespace
{

constexpr unsigned int kSharedBits = 0x0000FFFFu;
constexpr unsigned int kTokenBits = 0x00FF0000u;
constexpr unsigned int kSentinelBits = 0xFF000000u;
constexpr int kThreads = 32;
constexpr int kWaiters = 24;

unsigned int random_bits(std::mt19937 &random, unsigned int field)
{
    unsigned int bits = 0;
    while (bits == 0)
        bits = static_cast<unsigned int>(random()) & static_cast<unsigned int>(random()) & field;
    return bits;
}

bool condition_holds(unsigned int flags, unsigned int mask, unsigned int word)
{
    return (flags & BITEVENT_WAIT_ANY) != 0 ? (word & mask) != 0 : (word & mask) == mask;
}

struct Shared {
    CXosBitsetEvent group{"stress"};
    bool with_clear = false;
    std::atomic<bool> stop_setters{false};
    std::atomic<bool> stop_waiters{false};
    std::atomic<bool> stop_producer{false};
    std::atomic<unsigned long> produced{0};
    std::atomic<unsigned long> consumed{0};
    std::atomic<unsigned long> waits{0};
    std::atomic<unsigned long> timeouts{0};
    std::atomic<unsigned long> sets{0};
    std::atomic<unsigned long> bad_results{0};
    std::atomic<unsigned long> bad_words{0};
};

// What a waiter thread is waiting for now, readable by the checker.
struct WaiterState {
    std::atomic<unsigned int> flags{0};
    std::atomic<unsigned int> mask{0};
    std::atomic<bool> exited{false};
};

void check_result(Shared &shared, unsigned int flags, unsigned int mask, unsigned int timeout, int result,
                  unsigned int out)
{
    const bool timed = (flags & BITEVENT_WAIT_TIMED) != 0 && timeout != BITEVENT_WAIT_FOREVER;
    bool good = false;
    if (result == 0 && out == 0)
        good = true; // woken, but the bits changed again before it ran
    else if (result == 0 && (flags & BITEVENT_WAIT_ANY) != 0)
        good = (out & ~mask) == 0;
    else if (result == 0)
        good = out == mask;
    else if (result == BITEVENT_ERR_TIMEOUT)
        good = timed && out == 0;
    if (!good)
        shared.bad_results.fetch_add(1);
    if (result == BITEVENT_ERR_TIMEOUT)
        shared.timeouts.fetch_add(1);
    if (result == 0 && (flags & BITEVENT_WAIT_CLEAR) != 0)
        shared.consumed.fetch_add(std::bitset<32>(out & kTokenBits).count());
}

void run_waiter(Shared &shared, WaiterState &state, unsigned int seed)
{
    std::mt19937 random(seed);
    while (!shared.stop_waiters.load()) {
        const bool on_tokens = shared.with_clear && random() % 2 == 0;
        const unsigned int mask = random_bits(random, on_tokens ? kTokenBits : kSharedBits);
        unsigned int flags = random() % 2 == 0 ? BITEVENT_WAIT_ANY : 0;
        if (shared.with_clear && random() % 3 != 0)
            flags |= BITEVENT_WAIT_CLEAR;
        unsigned int timeout = BITEVENT_WAIT_FOREVER;
        if (random() % 2 == 0) {
            flags |= BITEVENT_WAIT_TIMED;
            timeout = random() % 4 == 0 ? BITEVENT_WAIT_FOREVER : random() % 5;
        }
        state.flags.store(flags);
        state.mask.store(mask);
        unsigned int out = 0;
        const int result = shared.group.wait_event(flags, mask, &out, timeout);
        check_result(shared, flags, mask, timeout, result, out);
        shared.waits.fetch_add(1);
    }
    state.exited.store(true);
}

// Changes only shared bits: AND with the complement of a few shared bits.
void run_setter(Shared &shared, unsigned int seed)
{
    std::mt19937 random(seed);
    while (!shared.stop_setters.load()) {
        const unsigned int bits = random_bits(random, kSharedBits);
        unsigned int out = 0;
        switch (random() % 3) {
        case 0:
            shared.group.set_event(BITEVENT_OP_OR, bits, &out);
            break;
        case 1:
            shared.group.set_event(BITEVENT_OP_AND, ~bits, &out);
            break;
        default:
            bs_bitevent_set(BITEVENT_OP_XOR, &out, &shared.group, bits);
            break;
        }
        if ((out & kSentinelBits) != kSentinelBits)
            shared.bad_words.fetch_add(1);
        shared.sets.fetch_add(1);
    }
}

// Only this thread sets tokens, and only clear ones, so each set is one new
// token.
void run_producer(Shared &shared)
{
    while (!shared.stop_producer.load()) {
        const unsigned int missing = ~shared.group.get_event_bits() & kTokenBits;
        for (unsigned int bit = 1u << 16; bit & kTokenBits; bit <<= 1) {
            if ((missing & bit) == 0)
                continue;
            shared.group.set_event(BITEVENT_OP_OR, bit, nullptr);
            shared.produced.fetch_add(1);
        }
        std::this_thread::yield();
    }
}

bool all_exited(const std::vector<std::unique_ptr<WaiterState>> &states)
{
    for (const auto &state : states) {
        if (!state->exited.load())
            return false;
    }
    return true;
}

// With no clearing waiter the word stands still once the setters stop, so a
// waiter whose condition holds on it must have been woken (or must find it on
// entry) and end; one that stays is a lost wake-up.
bool satisfied_waiters_end(const std::vector<std::unique_ptr<WaiterState>> &states, unsigned int word)
{
    return eventually([&] {
        for (const auto &state : states) {
            if (!state->exited.load() && condition_holds(state->flags.load(), state->mask.load(), word))
                return false;
        }
        return true;
    });
}

void report(const Shared &shared, bool with_clear)
{
    bs_test::report_operations(with_clear ? "bitevent with clearing waiters" : "bitevent",
                               std::to_string(shared.waits.load()) + " waits (" +
                                   std::to_string(shared.timeouts.load()) + " timed out), " +
                                   std::to_string(shared.sets.load()) + " sets, " +
                                   std::to_string(shared.consumed.load()) + " tokens consumed");
}

void run_stress(bool with_clear)
{
    const bs_test::Watchdog watchdog("bitevent stress");
    Shared shared;
    shared.with_clear = with_clear;
    shared.group.set_event(BITEVENT_OP_OR, kSentinelBits, nullptr);

    std::vector<std::unique_ptr<WaiterState>> states;
    std::vector<std::thread> waiters;
    std::vector<std::thread> setters;
    for (int i = 0; i < kWaiters; ++i) {
        states.push_back(std::make_unique<WaiterState>());
        waiters.emplace_back(run_waiter, std::ref(shared), std::ref(*states.back()), 1000u + i);
    }
    // The producer, when there is one, takes a setter's place.
    const int setter_count = kThreads - kWaiters - (with_clear ? 1 : 0);
    for (int i = 0; i < setter_count; ++i)
        setters.emplace_back(run_setter, std::ref(shared), 2000u + i);
    std::thread producer;
    if (with_clear)
        producer = std::thread(run_producer, std::ref(shared));

    std::this_thread::sleep_for(bs_test::stress_duration());
    shared.stop_setters.store(true);
    for (std::thread &setter : setters)
        setter.join();
    shared.stop_waiters.store(true);

    if (!with_clear) {
        EXPECT_TRUE(satisfied_waiters_end(states, shared.group.get_event_bits()))
            << "a waiter whose condition held stayed blocked";
        // One set that satisfies every waiter ends every one of them.
        shared.group.set_event(BITEVENT_OP_OR, kSharedBits, nullptr);
    } else {
        // Clearing waiters take the bits again, so keep setting.
        EXPECT_TRUE(eventually([&] {
            shared.group.set_event(BITEVENT_OP_OR, kSharedBits, nullptr);
            return all_exited(states);
        }));
    }
    if (!eventually([&] { return all_exited(states); })) {
        fprintf(stderr, "a waiter thread did not end\n");
        abort();
    }
    for (std::thread &waiter : waiters)
        waiter.join();
    shared.stop_producer.store(true);
    if (producer.joinable())
        producer.join();

    const unsigned int word = shared.group.get_event_bits();
    EXPECT_EQ(word & kSentinelBits, kSentinelBits);
    EXPECT_EQ(shared.bad_words.load(), 0u);
    EXPECT_EQ(shared.bad_results.load(), 0u);
    EXPECT_EQ(shared.produced.load(), shared.consumed.load() + std::bitset<32>(word & kTokenBits).count());
    EXPECT_GT(shared.waits.load(), static_cast<unsigned long>(kWaiters));
    if (with_clear) {
        EXPECT_GT(shared.consumed.load(), 0u);
    }
    report(shared, with_clear);
}

TEST(BitEventStress, WaitersAndSettersWithoutClearing)
{
    run_stress(false);
}

TEST(BitEventStress, ClearingWaitersConsumeExactlyTheirBits)
{
    run_stress(true);
}

} // namespace
