// SPDX-License-Identifier: MIT
// Waiters with random masks and flags on one group, against a driver of
// random sets and clearing takes. What must hold: whenever the group is
// quiet (no thread inside a set or a wait, every posted waiter re-tested), no
// queued waiter's condition holds on the word.
//
// Only a set adds bits; between two sets the word only loses them, and a wait
// that queues does so because it does not hold. So once no queued waiter is
// satisfied, none becomes so before the next set, and a stranded waiter
// stays satisfied for ever. After each step the driver therefore sets
// nothing until no queued waiter is satisfied; a bound ends a strand.
//
// The waits use the low four bits only, so that masks overlap and clearing
// waiters often take bits a later waiter wants. Each run lasts
// BASESVC_STRESS_SECONDS (default 1 s).
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "basesvc.h"
#include "support/stress.h"
#include "support/bitevent_view.h"
#include "sync_test_support.h"

using bs_test::bitevent_view;
using bs_test::eventually;

namespace
{

constexpr unsigned int kBits = 0xFu;
constexpr int kWaiters = 32;

// The condition as the group documents it, written out here on its own.
bool satisfied(unsigned int flags, unsigned int mask, unsigned int word)
{
    return (flags & BITEVENT_WAIT_ANY) != 0 ? (word & mask) != 0 : (word & mask) == mask;
}

unsigned int random_mask(std::mt19937 &random)
{
    return 1u + static_cast<unsigned int>(random() % kBits);
}

unsigned int random_wait_flags(std::mt19937 &random)
{
    unsigned int flags = 0;
    if (random() % 2 == 0)
        flags |= BITEVENT_WAIT_ANY;
    if (random() % 2 == 0)
        flags |= BITEVENT_WAIT_CLEAR;
    return flags;
}

// The queued waits the word satisfies, or "" when there are none.
std::string satisfied_queued_waits(CXosBitsetEvent &group)
{
    const bitevent_view::snapshot seen = bitevent_view::queued(group);
    std::ostringstream text;
    text << std::hex << "word 0x" << seen.word << ", satisfied yet queued:";
    bool any = false;
    for (const bitevent_view::queued_wait &wait : seen.queued) {
        if (!satisfied(wait.flags, wait.mask, seen.word))
            continue;
        text << " flags 0x" << wait.flags << " mask 0x" << wait.mask;
        any = true;
    }
    return any ? text.str() : "";
}

struct Model {
    CXosBitsetEvent group{"model"};
    std::atomic<bool> stop{false};
    std::atomic<int> running{0};
    std::atomic<unsigned long> waits{0};
};

// A third of the waits are timed, most of those for a few milliseconds, so
// that waiters whose timeout ended re-test, and take bits, at any moment.
void run_waiter(Model &model, unsigned int seed)
{
    std::mt19937 random(seed);
    while (!model.stop.load()) {
        unsigned int flags = random_wait_flags(random);
        unsigned int timeout = BITEVENT_WAIT_FOREVER;
        if (random() % 3 == 0) {
            flags |= BITEVENT_WAIT_TIMED;
            timeout = random() % 8 == 0 ? BITEVENT_WAIT_FOREVER : static_cast<unsigned int>(random() % 4);
        }
        unsigned int out = 0;
        model.group.wait_event(flags, random_mask(random), &out, timeout);
        model.waits.fetch_add(1);
    }
    model.running.fetch_sub(1);
}

// A set, then up to two clearing takes that race the waiters it posted.
void drive_one_step(Model &model, std::mt19937 &random)
{
    static const unsigned int kOps[] = {BITEVENT_OP_OR, BITEVENT_OP_OR, BITEVENT_OP_AND, BITEVENT_OP_ASSIGN,
                                        BITEVENT_OP_XOR};
    const unsigned int op = kOps[random() % (sizeof kOps / sizeof kOps[0])];
    const unsigned int bits = static_cast<unsigned int>(random()) & kBits;
    model.group.set_event(op, op == BITEVENT_OP_AND ? ~bits : bits, nullptr);
    for (unsigned int takes = static_cast<unsigned int>(random() % 3); takes > 0; --takes) {
        const unsigned int flags = random_wait_flags(random) | BITEVENT_WAIT_CLEAR | BITEVENT_WAIT_TIMED;
        unsigned int out = 0;
        model.group.wait_event(flags, random_mask(random), &out, 0);
    }
}

TEST(BitEventModel, NoWaiterStaysQueuedWhileItsConditionHolds)
{
    const bs_test::Watchdog watchdog("bitevent model");
    Model model;
    std::vector<std::thread> waiters;
    model.running.store(kWaiters);
    for (int i = 0; i < kWaiters; ++i)
        waiters.emplace_back(run_waiter, std::ref(model), 3000u + static_cast<unsigned int>(i));

    std::mt19937 random(42);
    unsigned long steps = 0;
    const auto end = std::chrono::steady_clock::now() + bs_test::stress_duration();
    std::string strand;
    while (strand.empty() && std::chrono::steady_clock::now() < end) {
        drive_one_step(model, random);
        ++steps;
        eventually([&] {
            strand = satisfied_queued_waits(model.group);
            return strand.empty();
        });
    }
    EXPECT_EQ(strand, "") << "after step " << steps;

    model.stop.store(true);
    // Every bit, again and again, ends every wait; clearing waiters take them.
    if (!eventually([&] {
            model.group.set_event(BITEVENT_OP_OR, kBits, nullptr);
            return model.running.load() == 0;
        })) {
        fprintf(stderr, "a waiter thread did not end\n");
        abort();
    }
    for (std::thread &waiter : waiters)
        waiter.join();
    EXPECT_GT(steps, 0u);
    bs_test::report_operations("bitevent model",
                               std::to_string(steps) + " steps, " + std::to_string(model.waits.load()) + " waits");
}

} // namespace
