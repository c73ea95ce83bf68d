// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "basesvc.h"
#include "support/stdout_capture.h"

namespace
{

// Captures standard output to check what _bssvc_trace prints: formatted text with nothing added,
// cut at a fixed length. The other trace hooks and bs_assert must print nothing, and a sink
// registered through BS_PutTraceFunc must stay uncalled.
TEST(Trace, WritesFormattedTextAsItIs)
{
    {
        bs_test::StdoutCapture capture;
        _bssvc_trace("[NitSet] %x\n", 255);
        EXPECT_EQ(capture.take(), "[NitSet] ff\n");
    }
    {
        bs_test::StdoutCapture capture;
        _bssvc_trace("%s\n", "100%d %s");
        EXPECT_EQ(capture.take(), "100%d %s\n") << "a '%' from an argument is printed unchanged";
    }
    {
        bs_test::StdoutCapture capture;
        _bssvc_trace("a");
        _bssvc_trace("b");
        EXPECT_EQ(capture.take(), "ab") << "no prefix and no newline of its own";
    }
}

TEST(Trace, CutsTextAt511Characters)
{
    const std::string long_text(2000, 'x');
    bs_test::StdoutCapture capture;
    // The cut applies to the formatted result, so the '!' after the 2000 characters is lost too.
    _bssvc_trace("%s!", long_text.c_str());
    EXPECT_EQ(capture.take(), std::string(511, 'x'));
}

int sink_calls = 0;
void counting_sink(char *)
{
    ++sink_calls;
}

TEST(Trace, SilentHooksPrintNothingAndTheSinkIsNeverCalled)
{
    EXPECT_EQ(BS_PutTraceFunc(counting_sink), 0);
    EXPECT_EQ(BS_PutTraceFunc(nullptr), 0);
    EXPECT_EQ(BS_PutTraceFunc(counting_sink), 0);
    bs_test::StdoutCapture capture;
    bs_trace("clock_gettime:: errno = %d\n", 22);
    bs_trace("attr.SCHED_RR\n");
    bs_trace_to_file("%s\n", "x");
    bs_trace_flush();
    bs_assert(0);
    // Shows that the capture was working, so the silence of the hooks above is real, and that
    // bs_assert(0) returned.
    _bssvc_trace("still stdout\n");
    EXPECT_EQ(capture.take(), "still stdout\n");
    EXPECT_EQ(sink_calls, 0);
}

} // namespace
