// SPDX-License-Identifier: MIT
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <random>
#include <string>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "basesvc.h"
#include "support/time_abi.h"

namespace
{

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the byte-order oracle below is the little-endian libc");

// Every wait in these tests is bounded; the bound is generous because a
// loaded machine or an emulator may be slow, and a healthy run never reaches
// it.
const long kReadyWithinSeconds = 10;

sockaddr_in loopback(uint16_t port_network_order)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = bs_socket_inet_addr("127.0.0.1");
    address.sin_port = port_network_order;
    return address;
}

const sockaddr *as_sockaddr(const sockaddr_in &address)
{
    return reinterpret_cast<const sockaddr *>(&address);
}

uint16_t bound_port(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 0;
    return address.sin_port;
}

// A TCP socket bound to an ephemeral loopback port.
int bound_tcp_socket()
{
    const int fd = bs_socket_create(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    const sockaddr_in address = loopback(0);
    if (bs_socket_bind(fd, as_sockaddr(address), sizeof address) != 0) {
        bs_socket_close(fd);
        return -1;
    }
    return fd;
}

// bs_socket_select on one descriptor for reading; its result.
int wait_readable(int fd, long seconds, long microseconds = 0)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    timeval timeout{seconds, microseconds};
    return bs_socket_select(fd + 1, &readable, nullptr, nullptr, &timeout);
}

TEST(Socket, InitAndUninitAlwaysSucceed)
{
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(bs_socket_uninit(), 0);
        EXPECT_EQ(bs_socket_init(), 0);
        EXPECT_EQ(bs_socket_init(), 0);
    }
}

TEST(Socket, ByteOrderHelpersSwapBytes)
{
    EXPECT_EQ(bs_socket_htons(1), 256);
    EXPECT_EQ(bs_socket_htons(0x1234), 0x3412);
    EXPECT_EQ(bs_socket_htonl(1), 1u << 24);
    EXPECT_EQ(bs_socket_htonl(0x12345678u), 0x78563412u);
    EXPECT_EQ(bs_socket_htonl(0x80000001u), 0x01000080u);
}

TEST(Socket, ByteOrderHelpersMatchLibcAndUndoThemselves)
{
    std::mt19937 random(20240607);
    for (int i = 0; i < 10000; ++i) {
        const uint32_t value = random();
        const uint16_t half = static_cast<uint16_t>(value);
        ASSERT_EQ(bs_socket_htonl(value), htonl(value)) << value;
        ASSERT_EQ(bs_socket_htons(half), htons(half)) << half;
        ASSERT_EQ(bs_socket_htonl(bs_socket_htonl(value)), value);
        ASSERT_EQ(bs_socket_htons(bs_socket_htons(half)), half);
    }
}

TEST(Socket, InetAddrGivesNetworkOrder)
{
    const uint32_t address = bs_socket_inet_addr("192.168.1.2");
    const unsigned char expected[] = {192, 168, 1, 2};
    EXPECT_EQ(memcmp(&address, expected, sizeof expected), 0);
    EXPECT_EQ(bs_socket_inet_addr("not an address"), INADDR_NONE);
}

// A numeric name resolves without any name service, so this stays offline.
TEST(Socket, GethostbynameResolvesANumericAddress)
{
    const hostent *host = bs_socket_gethostbyname("127.0.0.1");
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->h_addrtype, AF_INET);
    ASSERT_EQ(host->h_length, 4);
    ASSERT_NE(host->h_addr_list[0], nullptr);
    const unsigned char expected[] = {127, 0, 0, 1};
    EXPECT_EQ(memcmp(host->h_addr_list[0], expected, sizeof expected), 0);
}

// Server and client in one thread: a loopback connect completes against the
// listen backlog, before accept, so nothing here needs a second thread.
TEST(Socket, ServerAndClientExchangeDataOverLoopback)
{
    const int server = bound_tcp_socket();
    ASSERT_GE(server, 0);
    const int reuse = 1;
    EXPECT_EQ(bs_socket_setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse), 0);
    ASSERT_EQ(bs_socket_listen(server, 4), 0);
    const uint16_t port = bound_port(server);
    ASSERT_NE(port, 0);
    EXPECT_EQ(wait_readable(server, 0, 20000), 0) << "nobody has connected yet";

    const int client = bs_socket_create(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(client, 0);
    const sockaddr_in server_address = loopback(port);
    ASSERT_EQ(bs_socket_connect(client, as_sockaddr(server_address), sizeof server_address), 0);

    ASSERT_EQ(wait_readable(server, kReadyWithinSeconds), 1);
    sockaddr_in peer{};
    socklen_t peer_length = sizeof peer;
    const int accepted = bs_socket_accept(server, reinterpret_cast<sockaddr *>(&peer), &peer_length);
    ASSERT_GE(accepted, 0);
    EXPECT_EQ(peer_length, sizeof peer);
    EXPECT_EQ(peer.sin_addr.s_addr, bs_socket_inet_addr("127.0.0.1"));
    EXPECT_EQ(peer.sin_port, bound_port(client));

    const char request[] = "ping";
    EXPECT_EQ(bs_socket_send(client, request, sizeof request, 0), static_cast<int>(sizeof request));
    ASSERT_EQ(wait_readable(accepted, kReadyWithinSeconds), 1);
    char buffer[16] = {};
    EXPECT_EQ(bs_socket_recv(accepted, buffer, sizeof buffer, 0), static_cast<int>(sizeof request));
    EXPECT_STREQ(buffer, request);

    const std::string reply(3000, 'r');
    EXPECT_EQ(bs_socket_send(accepted, reply.data(), reply.size(), 0), static_cast<int>(reply.size()));
    std::string received;
    while (received.size() < reply.size() && wait_readable(client, kReadyWithinSeconds) == 1) {
        char chunk[1024];
        const int count = bs_socket_recv(client, chunk, sizeof chunk, 0);
        if (count <= 0)
            break;
        received.append(chunk, count);
    }
    EXPECT_EQ(received, reply);

    EXPECT_EQ(bs_socket_close(client), 0);
    ASSERT_EQ(wait_readable(accepted, kReadyWithinSeconds), 1);
    EXPECT_EQ(bs_socket_recv(accepted, buffer, sizeof buffer, 0), 0) << "orderly shutdown";
    EXPECT_EQ(bs_socket_close(accepted), 0);
    EXPECT_EQ(bs_socket_close(server), 0);
}

TEST(Socket, SelectWaitsForItsTimeoutWhenNothingIsReady)
{
    const int fd = bound_tcp_socket();
    ASSERT_GE(fd, 0);
    ASSERT_EQ(bs_socket_listen(fd, 1), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(wait_readable(fd, 0, 100000), 0);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(90));
    bs_socket_close(fd);
}

// A consumer of the other time ABI than this test's: its struct timeval has
// the other layout, and the header would have bound its bs_socket_select to
// this entry.
#if BS_TEST_OTHER_TIME_ABI
extern "C" int other_abi_select(
    int nfds, fd_set *readfds, fd_set *writefds, fd_set *exceptfds,
    bs_test::time_abi::other_timeval *timeout) __asm__(BS_TEST_OTHER_ENTRY(bs_socket_select, bs_socket_select_time64));
#endif

// One select call through the entry of one time ABI, with the timeout in
// that ABI's layout: the time asked for, and the time not waited afterwards.
struct SelectCall {
    const char *abi;
    int (*call)(int fd, long long *seconds, long long *microseconds);
};

template <typename Timeval, typename Entry>
int select_readable(Entry entry, int fd, long long *seconds, long long *microseconds)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    Timeval timeout{};
    timeout.tv_sec = static_cast<decltype(timeout.tv_sec)>(*seconds);
    timeout.tv_usec = static_cast<decltype(timeout.tv_usec)>(*microseconds);
    const int result = entry(fd + 1, &readable, nullptr, nullptr, &timeout);
    *seconds = timeout.tv_sec;
    *microseconds = timeout.tv_usec;
    return result;
}

const SelectCall kSelectEntries[] = {
    {"this test's",
     [](int fd, long long *s, long long *us) { return select_readable<timeval>(bs_socket_select, fd, s, us); }},
#if BS_TEST_OTHER_TIME_ABI
    {"the other",
     [](int fd, long long *s, long long *us) {
         return select_readable<bs_test::time_abi::other_timeval>(other_abi_select, fd, s, us);
     }},
#endif
};

// A timeout read with the wrong layout is either about zero or years long:
// the wait runs in a child that an alarm ends, and must last its 300 ms.
TEST(SocketSelect, EachTimeAbiEntryWaitsItsTimeout)
{
    for (const SelectCall &entry : kSelectEntries) {
        SCOPED_TRACE(entry.abi);
        EXPECT_EXIT(
            {
                alarm(20);
                const int fd = bound_tcp_socket();
                if (fd < 0 || bs_socket_listen(fd, 1) != 0)
                    _exit(10);
                long long seconds = 0;
                long long microseconds = 300000;
                const auto start = std::chrono::steady_clock::now();
                const int result = entry.call(fd, &seconds, &microseconds);
                const auto waited = std::chrono::steady_clock::now() - start;
                if (result != 0) {
                    fprintf(stderr, "select gave %d\n", result);
                    _exit(1);
                }
                if (waited < std::chrono::milliseconds(290)) {
                    fprintf(
                        stderr, "select returned after %lld ms\n",
                        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
                    _exit(2);
                }
                if (seconds != 0 || microseconds != 0) {
                    fprintf(stderr, "time not waited: %lld s %lld us\n", seconds, microseconds);
                    _exit(3);
                }
                _exit(0);
            },
            testing::ExitedWithCode(0), "");
    }
}

// The platform's select leaves the time not waited in the timeout; each
// entry hands it back in its caller's layout.
TEST(SocketSelect, EachTimeAbiEntryReportsTheTimeNotWaited)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ASSERT_EQ(write(pair[1], "x", 1), 1);
    for (const SelectCall &entry : kSelectEntries) {
        SCOPED_TRACE(entry.abi);
        long long seconds = 5;
        long long microseconds = 250000;
        EXPECT_EQ(entry.call(pair[0], &seconds, &microseconds), 1);
        const long long left_us = seconds * 1000000 + microseconds;
        EXPECT_GT(left_us, 4 * 1000000);
        EXPECT_LE(left_us, 5250000);
        EXPECT_GE(microseconds, 0);
        EXPECT_LT(microseconds, 1000000);
    }
    close(pair[0]);
    close(pair[1]);
}

TEST(SocketSelect, EachTimeAbiEntryRefusesANegativeTimeout)
{
    const int fd = bound_tcp_socket();
    ASSERT_GE(fd, 0);
    for (const SelectCall &entry : kSelectEntries) {
        for (const auto &timeout : {std::make_pair(-1LL, 0LL), std::make_pair(0LL, -1LL)}) {
            SCOPED_TRACE(testing::Message() << entry.abi << " " << timeout.first << " s " << timeout.second << " us");
            long long seconds = timeout.first;
            long long microseconds = timeout.second;
            errno = 0;
            EXPECT_EQ(entry.call(fd, &seconds, &microseconds), -1);
            EXPECT_EQ(bs_socket_last_error(), EINVAL);
            EXPECT_EQ(seconds, timeout.first) << "a refused timeout is left as it was";
            EXPECT_EQ(microseconds, timeout.second);
        }
    }
    bs_socket_close(fd);
}

// The option number tells the layout of the value: consumers of a 64-bit
// time_t on a 32-bit target pass SO_RCVTIMEO_NEW / SO_SNDTIMEO_NEW with
// 64-bit fields, the others the _OLD numbers with 32-bit ones. The wrapper
// passes each through, and a blocked receive or send then waits the time
// that was set: a value read with the wrong layout would be about zero or
// years long.
struct TimeoutOption {
    const char *what;
    int name;
    bool sending;
    // Writes the value for a timeout of the given microseconds; its size.
    socklen_t (*value)(long long microseconds, unsigned char *out);
    // The timeout a value of this layout holds, in microseconds.
    long long (*microseconds)(const unsigned char *in);
};

template <typename Timeval> socklen_t timeval_value(long long microseconds, unsigned char *out)
{
    Timeval value{};
    value.tv_sec = static_cast<decltype(value.tv_sec)>(microseconds / 1000000);
    value.tv_usec = static_cast<decltype(value.tv_usec)>(microseconds % 1000000);
    memcpy(out, &value, sizeof value);
    return sizeof value;
}

template <typename Timeval> long long timeval_microseconds(const unsigned char *in)
{
    Timeval value{};
    memcpy(&value, in, sizeof value);
    return static_cast<long long>(value.tv_sec) * 1000000 + value.tv_usec;
}

const TimeoutOption kTimeoutOptions[] = {
    {"SO_RCVTIMEO, this test's layout", SO_RCVTIMEO, false, timeval_value<timeval>, timeval_microseconds<timeval>},
    {"SO_SNDTIMEO, this test's layout", SO_SNDTIMEO, true, timeval_value<timeval>, timeval_microseconds<timeval>},
#if BS_TEST_OTHER_TIME_ABI && defined(__USE_TIME_BITS64)
    {"SO_RCVTIMEO_OLD, 32-bit layout", SO_RCVTIMEO_OLD, false, timeval_value<bs_test::time_abi::other_timeval>,
     timeval_microseconds<bs_test::time_abi::other_timeval>},
    {"SO_SNDTIMEO_OLD, 32-bit layout", SO_SNDTIMEO_OLD, true, timeval_value<bs_test::time_abi::other_timeval>,
     timeval_microseconds<bs_test::time_abi::other_timeval>},
#elif BS_TEST_OTHER_TIME_ABI
    {"SO_RCVTIMEO_NEW, 64-bit layout", SO_RCVTIMEO_NEW, false, timeval_value<bs_test::time_abi::other_timeval>,
     timeval_microseconds<bs_test::time_abi::other_timeval>},
    {"SO_SNDTIMEO_NEW, 64-bit layout", SO_SNDTIMEO_NEW, true, timeval_value<bs_test::time_abi::other_timeval>,
     timeval_microseconds<bs_test::time_abi::other_timeval>},
#endif
};

// Fills the socket's send buffer until a send would block.
bool fill_send_buffer(int fd)
{
    const int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    char chunk[4096] = {};
    for (int i = 0; i < 100000; ++i) {
        if (send(fd, chunk, sizeof chunk, MSG_DONTWAIT) < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    return false;
}

TEST(SocketOptions, TimeoutsPassThroughForEachTimeAbi)
{
    for (const TimeoutOption &option : kTimeoutOptions) {
        SCOPED_TRACE(option.what);
        EXPECT_EXIT(
            {
                alarm(20);
                int pair[2];
                if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
                    _exit(10);
                if (option.sending && !fill_send_buffer(pair[0]))
                    _exit(11);
                unsigned char value[16];
                const socklen_t length = option.value(300000, value);
                if (bs_socket_setsockopt(pair[0], SOL_SOCKET, option.name, value, length) != 0) {
                    fprintf(stderr, "setsockopt: %s\n", strerror(bs_socket_last_error()));
                    _exit(1);
                }
                char byte = 0;
                const auto start = std::chrono::steady_clock::now();
                const int moved =
                    option.sending ? bs_socket_send(pair[0], &byte, 1, 0) : bs_socket_recv(pair[0], &byte, 1, 0);
                const int error = bs_socket_last_error();
                const auto waited = std::chrono::steady_clock::now() - start;
                if (moved != -1 || (error != EAGAIN && error != EWOULDBLOCK)) {
                    fprintf(stderr, "gave %d (%s)\n", moved, strerror(error));
                    _exit(2);
                }
                // A socket timeout runs on the kernel's ticks, which a
                // loaded host delivers to the booted ARM guest in bursts:
                // there it ended a few 4 ms ticks before 300 ms. A layout
                // read wrongly gives no wait or an endless one.
                if (waited < std::chrono::milliseconds(250)) {
                    fprintf(stderr, "gave up too early\n");
                    _exit(3);
                }
                _exit(0);
            },
            testing::ExitedWithCode(0), "");
    }
}

// A timeout set through the wrapper reads back with getsockopt in the
// layout its option number names: the kernel keeps it in ticks (10 ms at
// most) and may give it back up to one tick longer. qemu-arm in user mode
// answers these reads wrongly (4 bytes, 0 us), so the check runs where the
// kernel answers itself: natively, and in the booted ARM guest.
TEST(SocketOptions, TimeoutsReadBackAsSet)
{
    if (getenv("BASESVC_TEST_USER_EMULATION") != nullptr)
        GTEST_SKIP() << "user-mode emulation reads socket timeouts back wrongly; a booted kernel runs this check";
    const long long set_microseconds = 2500000;
    const long long tick_microseconds = 10000;
    for (const TimeoutOption &option : kTimeoutOptions) {
        SCOPED_TRACE(option.what);
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        unsigned char value[16];
        const socklen_t length = option.value(set_microseconds, value);
        EXPECT_EQ(bs_socket_setsockopt(pair[0], SOL_SOCKET, option.name, value, length), 0);
        unsigned char read_back[32] = {};
        socklen_t read_length = sizeof read_back;
        EXPECT_EQ(getsockopt(pair[0], SOL_SOCKET, option.name, read_back, &read_length), 0) << strerror(errno);
        EXPECT_EQ(read_length, length);
        const long long got = option.microseconds(read_back);
        EXPECT_GE(got, set_microseconds);
        EXPECT_LE(got, set_microseconds + tick_microseconds);
        close(pair[0]);
        close(pair[1]);
    }
}

// Each wrapper's failure leaves the platform's cause in errno.
TEST(Socket, FailuresReportThePlatformErrorNumber)
{
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const int not_socket = pipe_fds[0];

    const int taken = bound_tcp_socket();
    ASSERT_GE(taken, 0);
    ASSERT_EQ(bs_socket_listen(taken, 1), 0);
    const sockaddr_in taken_address = loopback(bound_port(taken));

    // Bound but not listening: connecting to it is refused.
    const int silent = bound_tcp_socket();
    ASSERT_GE(silent, 0);
    const sockaddr_in silent_address = loopback(bound_port(silent));

    const sockaddr_in any_port = loopback(0);
    char byte = 0;
    const int flag = 1;
    // A number that was a descriptor a moment ago: select ignores numbers
    // beyond the descriptor table, but not a hole inside it.
    const int closed = dup(not_socket);
    ASSERT_GE(closed, 0);
    close(closed);
    const struct {
        const char *what;
        std::function<int()> call;
        int expected_errno;
    } cases[] = {
        {"bind on a pipe", [&] { return bs_socket_bind(not_socket, as_sockaddr(any_port), sizeof any_port); },
         ENOTSOCK},
        {"listen on a pipe", [&] { return bs_socket_listen(not_socket, 1); }, ENOTSOCK},
        {"accept on a pipe", [&] { return bs_socket_accept(not_socket, nullptr, nullptr); }, ENOTSOCK},
        {"recv on a pipe", [&] { return bs_socket_recv(not_socket, &byte, 1, 0); }, ENOTSOCK},
        {"bind to a port in use",
         [&] {
             const int fd = bs_socket_create(AF_INET, SOCK_STREAM, 0);
             const int result = bs_socket_bind(fd, as_sockaddr(taken_address), sizeof taken_address);
             const int saved = errno;
             close(fd);
             errno = saved;
             return result;
         },
         EADDRINUSE},
        {"connect to a port nobody listens on",
         [&] {
             const int fd = bs_socket_create(AF_INET, SOCK_STREAM, 0);
             const int result = bs_socket_connect(fd, as_sockaddr(silent_address), sizeof silent_address);
             const int saved = errno;
             close(fd);
             errno = saved;
             return result;
         },
         ECONNREFUSED},
        {"send on an unconnected socket", [&] { return bs_socket_send(silent, &byte, 1, MSG_NOSIGNAL); }, EPIPE},
        {"setsockopt with an unknown option",
         [&] { return bs_socket_setsockopt(silent, SOL_SOCKET, -1, &flag, sizeof flag); }, ENOPROTOOPT},
        {"setsockopt with a short value",
         [&] { return bs_socket_setsockopt(silent, SOL_SOCKET, SO_REUSEADDR, &byte, 1); }, EINVAL},
        {"create with a bad domain", [] { return bs_socket_create(-1, SOCK_STREAM, 0); }, EAFNOSUPPORT},
        {"close of a closed descriptor", [&] { return bs_socket_close(closed); }, EBADF},
        {"select on a closed descriptor",
         [&] {
             fd_set readable;
             FD_ZERO(&readable);
             FD_SET(closed, &readable);
             timeval timeout{0, 0};
             return bs_socket_select(closed + 1, &readable, nullptr, nullptr, &timeout);
         },
         EBADF},
    };
    for (const auto &c : cases) {
        errno = 0;
        EXPECT_EQ(c.call(), -1) << c.what;
        EXPECT_EQ(bs_socket_last_error(), c.expected_errno) << c.what << ": " << strerror(bs_socket_last_error());
    }

    close(pipe_fds[0]);
    close(pipe_fds[1]);
    bs_socket_close(taken);
    bs_socket_close(silent);
}

TEST(Socket, LastErrorIsTheCurrentErrno)
{
    for (int value : {0, EINTR, ENOTSOCK, 12345}) {
        errno = value;
        EXPECT_EQ(bs_socket_last_error(), value);
    }
}

} // namespace
