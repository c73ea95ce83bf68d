// SPDX-License-Identifier: MIT
// The child-process helper itself: every case of the suite that runs in a
// child trusts it for the child's end and for what the child said on its
// standard error, so it must report both exactly, however the child ends
// and however busy the machine is.
#include <atomic>
#include <csignal>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"

namespace
{

using bs_test::ChildEnd;
using bs_test::run_in_child;

// Writes all of text to standard error, however many writes it takes.
void say(const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (wrote <= 0)
            _exit(120);
        done += static_cast<size_t>(wrote);
    }
}

// Keeps every CPU the test may use busy while it exists, so that the
// parent is preempted at any point of its wait for a child, as on a loaded
// machine.
class BusyCpus
{
public:
    BusyCpus()
    {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        const int count = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
        for (int i = 0; i < count; ++i)
            spinners_.emplace_back([this] {
                while (!stop_.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~BusyCpus()
    {
        stop_ = true;
        for (std::thread &spinner : spinners_)
            spinner.join();
    }
    BusyCpus(const BusyCpus &) = delete;
    BusyCpus &operator=(const BusyCpus &) = delete;

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> spinners_;
};

// What a failing case in a child says before it exits: a few lines, more
// than one read of the pipe takes.
std::string failure_report()
{
    std::string report;
    for (int line = 1; report.size() < 6000; ++line)
        report += "case report line " + std::to_string(line) + ": expected and actual values differ\n";
    return report;
}

const std::string kLastWords = failure_report();
// More than a pipe holds, so the child blocks until the parent reads.
const std::string kLongStory(256 * 1024, 'x');

struct EndCase {
    const char *name;
    int (*body)();
    std::chrono::milliseconds bound;
    bool exited;
    int status;
    int signal;
    bool timed_out;
    const std::string *errors;
};

const std::string kNothing;

const EndCase kEndCases[] = {
    {"WritesAndExitsAtOnce", [] { return say(kLastWords), 0; }, bs_test::kChildBound, true, 0, 0, false, &kLastWords},
    {"ExitsWithItsStatus", [] { return say(kLastWords), 7; }, bs_test::kChildBound, true, 7, 0, false, &kLastWords},
    {"WritesMoreThanAPipeHolds", [] { return say(kLongStory), 0; }, bs_test::kChildBound, true, 0, 0, false,
     &kLongStory},
    {"ClosesItsStandardErrorFirst",
     [] {
         close(STDERR_FILENO);
         const timespec pause = {0, 20000000};
         nanosleep(&pause, nullptr);
         return 3;
     },
     bs_test::kChildBound, true, 3, 0, false, &kNothing},
    {"EndsBySignal", [] { return say(kLastWords), raise(SIGABRT), 0; }, bs_test::kChildBound, false, -1, SIGABRT, false,
     &kLastWords},
    {"OutlivesItsBound", [] { return say(kLastWords), pause(), 0; }, std::chrono::milliseconds(200), false, -1, 0, true,
     &kLastWords},
};

void PrintTo(const EndCase &end_case, std::ostream *out)
{
    *out << end_case.name;
}

class ChildEnds : public ::testing::TestWithParam<EndCase>
{
};

TEST_P(ChildEnds, AreReportedWithAllTheChildWrote)
{
    const EndCase &expected = GetParam();
    const ChildEnd end = run_in_child(expected.body, expected.bound);
    EXPECT_EQ(end.exited, expected.exited);
    EXPECT_EQ(end.status, expected.status);
    EXPECT_EQ(end.signal, expected.signal);
    EXPECT_EQ(end.timed_out, expected.timed_out);
    // qemu-arm notes a child's death by a signal on the child's own
    // standard error, after what the child wrote.
    const std::string said = expected.signal != 0 ? end.errors.substr(0, expected.errors->size()) : end.errors;
    EXPECT_EQ(said.size(), expected.errors->size());
    EXPECT_TRUE(said == *expected.errors);
}

INSTANTIATE_TEST_SUITE_P(Case, ChildEnds, ::testing::ValuesIn(kEndCases),
                         [](const ::testing::TestParamInfo<EndCase> &info) { return std::string(info.param.name); });

// A child that writes and exits at once races the parent's wait: what it
// wrote between the parent's last look at the pipe and its reap must still
// come back, every time, with every CPU busy.
TEST(ChildProcess, LastWordsSurviveABusyMachine)
{
    constexpr int kRuns = 100;
    const BusyCpus busy;
    int lost = 0;
    for (int run = 0; run < kRuns; ++run) {
        const ChildEnd end = run_in_child([] { return say(kLastWords), 0; });
        if (!end.exited || end.errors != kLastWords)
            ++lost;
    }
    EXPECT_EQ(lost, 0) << "of " << kRuns << " children";
}

} // namespace
