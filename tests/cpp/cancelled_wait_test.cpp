// SPDX-License-Identifier: MIT
// A thread cancelled while it blocks in one of the library's waits unwinds
// through the library's frames and runs the destructors of the application's
// frames above the call, on every target: a std::lock_guard there releases
// its mutex. Each wait gets a thread of its own that nothing will ever wake.
#include <gtest/gtest.h>

#if defined(__cpp_exceptions)

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "basesvc.h"
#include "support/bounds.h"
#include "support/thread_sanitizer.h"

namespace
{

// What the waits block on; nothing ever signals, sets or sends.
struct wait_objects {
    bs_event_t event = nullptr;
    CXosBitsetEvent *group = nullptr;
    int pair[2] = {-1, -1};
    int listener = -1;

    wait_objects()
    {
        bs_event_create("cancelled", &event);
        bs_bitevent_create("cancelled", &group);
        socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in loopback = {};
        loopback.sin_family = AF_INET;
        loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listener, reinterpret_cast<sockaddr *>(&loopback), sizeof loopback) != 0 || listen(listener, 1) != 0) {
            close(listener);
            listener = -1;
        }
    }
    ~wait_objects()
    {
        bs_event_destory(&event);
        bs_bitevent_destory(group);
        for (int fd : {pair[0], pair[1], listener}) {
            if (fd >= 0)
                close(fd);
        }
    }
    bool ready() const
    {
        return event != nullptr && group != nullptr && pair[0] >= 0 && listener >= 0;
    }
};

constexpr unsigned int kLongMs = 600000;

struct blocking_wait {
    const char *name;
    void (*wait)(wait_objects &);
};

const blocking_wait kWaits[] = {
    {"bs_event_wait", [](wait_objects &o) { bs_event_wait(&o.event, kLongMs); }},
    {"bs_bitevent_wait_untimed",
     [](wait_objects &o) {
         unsigned int seen = 0;
         bs_bitevent_wait(0, &seen, o.group, 0x1u, 0);
     }},
    {"bs_bitevent_wait_timed",
     [](wait_objects &o) {
         unsigned int seen = 0;
         bs_bitevent_wait(BITEVENT_WAIT_TIMED | BITEVENT_WAIT_ANY, &seen, o.group, 0x1u, kLongMs);
     }},
    {"bs_delay", [](wait_objects &) { bs_delay(kLongMs); }},
    {"bs_socket_recv",
     [](wait_objects &o) {
         char byte = 0;
         bs_socket_recv(o.pair[0], &byte, 1, 0);
     }},
    {"bs_socket_accept", [](wait_objects &o) { bs_socket_accept(o.listener, nullptr, nullptr); }},
    {"bs_socket_select",
     [](wait_objects &o) {
         fd_set readable;
         FD_ZERO(&readable);
         FD_SET(o.pair[0], &readable);
         bs_socket_select(o.pair[0] + 1, &readable, nullptr, nullptr, nullptr);
     }},
};

struct waiting_thread {
    const blocking_wait *wait;
    wait_objects *objects;
    std::mutex *held_by_caller;
    std::atomic<long> tid{0};
    std::atomic<bool> returned{false};
};

void *run_wait(void *arg)
{
    auto &self = *static_cast<waiting_thread *>(arg);
    // Cancellation can act only inside the library's wait: nowhere in this
    // frame before it.
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    std::lock_guard<std::mutex> guard(*self.held_by_caller);
    self.tid = static_cast<long>(syscall(SYS_gettid));
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
    self.wait->wait(*self.objects);
    self.returned = true;
    return nullptr;
}

// The thread's scheduler state as the kernel reports it: 'S' while it
// sleeps in a system call.
char thread_state(long tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::string::size_type name_end = line.rfind(')');
    return name_end != std::string::npos && name_end + 2 < line.size() ? line[name_end + 2] : '?';
}

class CancelledWait : public testing::TestWithParam<blocking_wait>
{
};

TEST_P(CancelledWait, RunsTheCallersDestructors)
{
#ifdef BASESVC_UNDER_TSAN
    GTEST_SKIP() << "ThreadSanitizer does not follow a cancelled thread's unwinding";
#endif
    wait_objects objects;
    ASSERT_TRUE(objects.ready());
    std::mutex held_by_caller;
    waiting_thread self{&GetParam(), &objects, &held_by_caller};
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, run_wait, &self), 0);

    ASSERT_TRUE(bs_test::eventually([&] { return self.tid != 0; }));
    // Best effort to cancel it while it blocks rather than on its way in; a
    // cancel sent earlier still acts inside the wait, at its first
    // cancellation point.
    bs_test::eventually([&] { return thread_state(self.tid) == 'S'; }, 2000);
    ASSERT_EQ(pthread_cancel(thread), 0);

    // Polled on the monotonic clock: a deadline on the wall clock means
    // nothing to a 32-bit time_t past 2038.
    void *result = nullptr;
    if (!bs_test::eventually([&] { return pthread_tryjoin_np(thread, &result) == 0; })) {
        std::fprintf(stderr, "the thread cancelled in %s did not end\n", GetParam().name);
        std::abort();
    }
    EXPECT_EQ(result, PTHREAD_CANCELED);
    EXPECT_FALSE(self.returned);
    // The lock_guard's destructor ran: the mutex is free again.
    EXPECT_TRUE(held_by_caller.try_lock()) << "cancelled in " << GetParam().name << ", the caller's guard stayed";
    held_by_caller.unlock();
}

INSTANTIATE_TEST_SUITE_P(EveryBlockingWait, CancelledWait, testing::ValuesIn(kWaits),
                         [](const testing::TestParamInfo<blocking_wait> &info) { return info.param.name; });

} // namespace

#else

TEST(CancelledWait, NeedsExceptions)
{
    GTEST_SKIP() << "built without exceptions: cancellation runs no destructors";
}

#endif
