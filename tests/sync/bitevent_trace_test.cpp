// SPDX-License-Identifier: MIT
// The designated group prints its set and wait steps on standard output;
// every other group is silent. Standard output is captured in an anonymous
// in-memory file, so nothing is written to disk, and it is read while the
// capture goes on: a test waits for a waiter's start line before it sets.
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "basesvc.h"
#include "sync/bitevent_parts.h"
#include "sync_test_support.h"

using bs_test::eventually;
using bs_test::WaiterThread;

namespace
{

class Trace : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fflush(stdout);
        capture_ = memfd_create("stdout", 0);
        ASSERT_GE(capture_, 0);
        saved_stdout_ = dup(STDOUT_FILENO);
        ASSERT_GE(saved_stdout_, 0);
        ASSERT_EQ(dup2(capture_, STDOUT_FILENO), STDOUT_FILENO);
        gg_nit_event_hand = &traced_;
    }

    void TearDown() override
    {
        gg_nit_event_hand = nullptr;
        fflush(stdout);
        dup2(saved_stdout_, STDOUT_FILENO);
        close(saved_stdout_);
        close(capture_);
    }

    // Everything printed so far.
    std::string printed()
    {
        fflush(stdout);
        std::string text;
        char buffer[256];
        ssize_t got = 0;
        for (off_t at = 0; (got = pread(capture_, buffer, sizeof buffer, at)) > 0; at += got)
            text.append(buffer, static_cast<size_t>(got));
        return text;
    }

    // How often line, ending in its line feed, was printed as a whole line.
    size_t times_printed(const std::string &line)
    {
        const std::string text = "\n" + printed();
        size_t count = 0;
        for (size_t at = text.find("\n" + line); at != std::string::npos; at = text.find("\n" + line, at + 1))
            ++count;
        return count;
    }

    // A waiter prints its start line after it has queued, just before it
    // blocks, so a set after this line reaches it.
    void wait_until_printed(const std::string &line)
    {
        ASSERT_TRUE(eventually([&] { return times_printed(line) == 1; })) << line;
    }

    CXosBitsetEvent traced_{"traced"};

private:
    int capture_ = -1;
    int saved_stdout_ = -1;
};

// The designated group's waits claim under its mutex even when the bits are
// there, so that the trace lines come in the order the mutex gives: while
// another thread holds it, such a wait does not return.
TEST_F(Trace, DesignatedGroupClaimsUnderItsMutex)
{
    traced_.set_event(BITEVENT_OP_OR, 0x2, nullptr);
    const bs_internal::bitevent_parts parts = bs_internal::bitevent_parts_of(traced_);
    pthread_mutex_lock(&parts.mutex);
    WaiterThread claimer(traced_, BITEVENT_WAIT_CLEAR, 0x2);
    const bool returned_while_held = eventually([&] { return claimer.done(); }, bs_test::kQuietMs);
    pthread_mutex_unlock(&parts.mutex);
    EXPECT_FALSE(returned_while_held);
    EXPECT_EQ(claimer.result(), 0);
    EXPECT_EQ(claimer.out(), 0x2u);
    EXPECT_EQ(times_printed("[NitWait] 2 -directly\n"), 1u);
}

TEST_F(Trace, OtherGroupsPrintNothing)
{
    CXosBitsetEvent silent("silent");
    unsigned int out = 0;
    silent.set_event(BITEVENT_OP_OR, 0x1, nullptr);
    silent.wait_event(0, 0x1, &out, 0);
    silent.wait_event(BITEVENT_WAIT_TIMED, 0x2, &out, 0);
    EXPECT_EQ(printed(), "");
}

TEST_F(Trace, SetWithoutWaitersDirectHitAndTimedFailure)
{
    unsigned int out = 0;
    traced_.set_event(BITEVENT_OP_OR, 0xab, nullptr);
    traced_.wait_event(0, 0x1, &out, 0);
    traced_.wait_event(BITEVENT_WAIT_TIMED, 0x100, &out, 0);
    EXPECT_EQ(printed(), "[NitSet] ab\n"
                         "[NitWait] 1 -directly\n"
                         "[NitWait] 100 -start\n"
                         "[NitWait] 100 -end\n"
                         "[NitWait] 100 -failure\n");
}

TEST_F(Trace, WokenWaiterPrintsItsWholeRoad)
{
    WaiterThread waiter(traced_, 0, 0x10);
    ASSERT_NO_FATAL_FAILURE(wait_until_printed("[NitWait] 10 -start\n"));
    traced_.set_event(BITEVENT_OP_OR, 0x30, nullptr);
    ASSERT_EQ(waiter.result(), 0);
    EXPECT_EQ(printed(), "[NitWait] 10 -start\n"
                         "[NitSet] 30 [post]\n"
                         "[NitWait] 10 -end\n"
                         "[NitWait] 10 -wait hit\n");
}

TEST_F(Trace, SetThatWakesTwoPrintsTwoPostLinesOnly)
{
    WaiterThread first(traced_, 0, 0x4);
    ASSERT_NO_FATAL_FAILURE(wait_until_printed("[NitWait] 4 -start\n"));
    WaiterThread second(traced_, BITEVENT_WAIT_ANY, 0xc);
    ASSERT_NO_FATAL_FAILURE(wait_until_printed("[NitWait] c -start\n"));
    traced_.set_event(BITEVENT_OP_OR, 0xc, nullptr);
    ASSERT_EQ(first.result(), 0);
    ASSERT_EQ(second.result(), 0);
    EXPECT_EQ(times_printed("[NitSet] c [post]\n"), 2u);
    EXPECT_EQ(times_printed("[NitSet] c\n"), 0u);
    EXPECT_EQ(times_printed("[NitWait] 4 -wait hit\n"), 1u);
    EXPECT_EQ(times_printed("[NitWait] c -wait hit\n"), 1u);
}

} // namespace
