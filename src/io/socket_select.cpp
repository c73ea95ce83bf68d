// SPDX-License-Identifier: MIT
#include <cstring>
#include <limits>
#include <sys/select.h>
#include <type_traits>

#include "basesvc.h"

// Two entries for one select: the caller's struct timeval has 32-bit fields
// when it is built for the platform's default time ABI on a 32-bit target,
// and 64-bit fields when it is built with _TIME_BITS=64 (the header routes
// those callers to bs_socket_select_time64). Each entry reads the caller's
// layout and hands the platform's select a timeval of its own layout.

namespace
{
struct timeval_time32 {
    int32_t tv_sec;
    int32_t tv_usec;
};

struct timeval_time64 {
    int64_t tv_sec;
    int64_t tv_usec;
};

using timeval_default_abi = std::conditional_t<__TIMESIZE == 32, timeval_time32, timeval_time64>;

// Narrowing saturates: a timeout of more than 68 years stays a timeout of
// 68 years, and a negative or out-of-range microsecond count stays invalid,
// so select still refuses it with EINVAL.
template <typename To, typename From> To saturate(From value)
{
    if (value > std::numeric_limits<To>::max())
        return std::numeric_limits<To>::max();
    if (value < std::numeric_limits<To>::min())
        return std::numeric_limits<To>::min();
    return static_cast<To>(value);
}

// The platform's select writes the time not slept back into the timeout;
// the caller's copy gets that value back in its own layout. A timeout that
// select left alone is not rewritten, so saturated fields never leak out.
template <typename CallerTimeval>
int select_with_caller_timeout(int nfds, fd_set *readfds, fd_set *writefds, fd_set *exceptfds, void *timeout)
{
    if constexpr (sizeof(CallerTimeval) == sizeof(timeval)) {
        return select(nfds, readfds, writefds, exceptfds, static_cast<timeval *>(timeout));
    } else {
        if (timeout == nullptr)
            return select(nfds, readfds, writefds, exceptfds, nullptr);
        CallerTimeval theirs;
        memcpy(&theirs, timeout, sizeof theirs);
        const timeval passed{saturate<time_t>(theirs.tv_sec), saturate<suseconds_t>(theirs.tv_usec)};
        timeval ours = passed;
        const int result = select(nfds, readfds, writefds, exceptfds, &ours);
        if (ours.tv_sec != passed.tv_sec || ours.tv_usec != passed.tv_usec) {
            theirs.tv_sec = saturate<decltype(theirs.tv_sec)>(ours.tv_sec);
            theirs.tv_usec = saturate<decltype(theirs.tv_usec)>(ours.tv_usec);
            memcpy(timeout, &theirs, sizeof theirs);
        }
        return result;
    }
}
} // namespace

int bs_socket_select(int nfds, fd_set *readfds, fd_set *writefds, fd_set *exceptfds, struct timeval *timeout)
{
    return select_with_caller_timeout<timeval_default_abi>(nfds, readfds, writefds, exceptfds, timeout);
}

int bs_socket_select_time64(int nfds, fd_set *readfds, fd_set *writefds, fd_set *exceptfds, struct timeval *timeout)
{
    return select_with_caller_timeout<timeval_time64>(nfds, readfds, writefds, exceptfds, timeout);
}
