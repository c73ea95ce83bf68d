// SPDX-License-Identifier: MIT
/*
 * basesvc.hpp - the C++17 layer over basesvc.h.
 *
 * Header-only: every class here owns one object of the C interface and calls
 * only functions that basesvc.h exports, so it adds no symbol to the library
 * and works against any build of it.
 *
 * Errors. Constructors that cannot create their object throw
 * std::system_error; each of them has a twin that takes a std::error_code &
 * last, throws nothing of its own, and leaves the cause there (clear on
 * success), as std::filesystem's functions do. An object whose creation
 * failed holds nothing: destroy it (or, for the movable classes, assign to
 * it) and call nothing else on it. Every other operation reports through its
 * result, as the C interface does.
 *
 * Built without exceptions (-fno-exceptions), what would be thrown ends the
 * process instead: the layer writes "<what>: <cause>" and a line feed to
 * standard error, say "bs::timer_service: Device or resource busy", and calls
 * std::abort(). Use the std::error_code twins where a failure must be
 * survived. Built without RTTI (-fno-rtti), two allocator_resources compare
 * equal only when they are the same object.
 *
 * Times. Durations and time points of any representation and period are
 * accepted, integers and floating point alike. They count in whole
 * milliseconds, rounded up, and the layer keeps its promise as the steady
 * clock measures it from the call: nothing fires or times out early. The C
 * interface counts whole ticks of bs_get_tick_count() instead: a C timer
 * started inside a tick is due when the tick count has advanced by its
 * interval, up to a tick before the interval has passed, so the layer gives
 * each timer's first span one tick more. Whatever the layer cannot reach
 * saturates: a timeout of about 31 years or more waits for ever, and one
 * that is zero, negative, or not a number (NaN) only polls; no value
 * overflows on the way.
 *
 * Debug checks. Built without NDEBUG, the layer reports on standard error the
 * misuses it can see cheaply: a memory resource destroyed with blocks still
 * allocated from it, and an event group destroyed while a thread is still
 * inside it (which also ends the process, since going on would destroy what
 * that thread uses). Release builds pay nothing for them.
 *
 * The synchronisation classes, like their std counterparts, can be neither
 * copied nor moved: threads find them by address. bs::timer and
 * bs::timer_service own a handle and move. The memory resources are found by
 * address too (containers keep a pointer to them) and stay where they are.
 */
#ifndef BASESVC_HPP
#define BASESVC_HPP

#if __cplusplus < 201703L
#error "basesvc.hpp needs C++17 or later: compile with -std=c++17"
#else

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <memory_resource>
#include <new>
#include <optional>
#include <ratio>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include <pthread.h>
#include <sys/mman.h>

#include "basesvc.h"

/** The C++ layer: RAII owners of the library's objects. */
namespace bs
{

/** @cond internal */
#if defined(__SANITIZE_THREAD__)
#define BASESVC_HPP_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BASESVC_HPP_TSAN 1
#endif
#endif
#ifdef BASESVC_HPP_TSAN
extern "C" void __tsan_acquire(void *address);
extern "C" void __tsan_release(void *address);
#endif

namespace detail
{
// ThreadSanitizer cannot see the library's semaphore waits (they wait on the
// monotonic clock, which its interceptors do not cover), so it would miss
// that an event's set happens before the wait that takes the signal. These
// say so; in other builds they are nothing.
inline void tsan_release(void *address) noexcept
{
#ifdef BASESVC_HPP_TSAN
    __tsan_release(address);
#else
    (void)address;
#endif
}
inline void tsan_acquire(void *address) noexcept
{
#ifdef BASESVC_HPP_TSAN
    __tsan_acquire(address);
#else
    (void)address;
#endif
}

inline std::error_code error_of(int code) noexcept
{
    return std::error_code(code, std::generic_category());
}

// The cause of a failed create: the platform's, if the call left one in
// errno (cleared before it), else exhausted memory, the usual cause.
inline std::error_code create_error() noexcept
{
    return error_of(errno != 0 ? errno : ENOMEM);
}

// What a throwing constructor does with the cause its std::error_code twin
// left: throw it, or, built without exceptions, say so and end the process.
inline void throw_or_abort(const std::error_code &error, const char *what)
{
    if (!error)
        return;
#if defined(__cpp_exceptions)
    throw std::system_error(error, what);
#else
    std::fprintf(stderr, "%s: %s\n", what, std::strerror(error.value()));
    std::abort();
#endif
}

// What a memory resource does when it has no room: throw std::bad_alloc, as
// the standard asks of it, or, built without exceptions, end the process.
[[noreturn]] inline void no_room(std::size_t bytes, std::size_t alignment)
{
#if defined(__cpp_exceptions)
    (void)bytes;
    (void)alignment;
    throw std::bad_alloc();
#else
    std::fprintf(stderr, "bs::allocator_resource: no room for %zu bytes aligned to %zu\n", bytes, alignment);
    std::abort();
#endif
}

// A name the library keeps 15 characters of, as a C string, without a
// std::string (whose allocation could throw).
inline std::array<char, 16> short_name(std::string_view name) noexcept
{
    std::array<char, 16> c_name{};
    name.copy(c_name.data(), c_name.size() - 1);
    return c_name;
}

// Longest finite wait the event-flag group honours; the semaphore event
// takes it too, so both wait in slices of at most this.
constexpr std::uint64_t kLongestWaitMs = 0x7FFFFFFFu;
// A timeout this long (about 31 years) or longer waits for ever; every
// shorter deadline on the steady clock (nanoseconds in 64 bits) is far from
// overflowing.
constexpr std::uint64_t kLongestTimeoutMs = 1000ull * 1000 * 1000 * 1000;

// d in whole milliseconds, rounded up: 0 for d zero, negative or NaN, limit
// for any d at or above it. The tests against 0 and limit are made in
// floating point, so no count or period overflows on the way; below limit
// an integer d is converted exactly.
template <class Rep, class Period>
std::uint64_t ceil_ms(std::chrono::duration<Rep, Period> d, std::uint64_t limit) noexcept
{
    using floating = std::common_type_t<Rep, double>;
    const floating ms = std::chrono::duration<floating, std::milli>(d).count();
    if (!(ms > 0))
        return 0;
    if (ms >= static_cast<floating>(limit))
        return limit;
    if constexpr (std::chrono::treat_as_floating_point_v<Rep>) {
        return static_cast<std::uint64_t>(std::ceil(ms));
    } else {
        // count x num / den, rounded up, without forming count x num.
        using to_ms = std::ratio_divide<Period, std::milli>;
        constexpr auto num = static_cast<std::uint64_t>(to_ms::num);
        constexpr auto den = static_cast<std::uint64_t>(to_ms::den);
        const auto count = static_cast<std::uint64_t>(d.count());
        std::uint64_t part = 0;
        // A period whose ratio to a millisecond has a large numerator and a
        // large denominator: the rounded floating value is as near as it gets.
        if (__builtin_mul_overflow(count % den, num, &part))
            return static_cast<std::uint64_t>(std::ceil(ms));
        const std::uint64_t exact = count / den * num + part / den + (part % den != 0 ? 1 : 0);
        return exact < limit ? exact : limit;
    }
}

// NaN passes the comparisons of std::chrono (which are made of < and ==).
template <class Rep, class Period> bool is_nan(std::chrono::duration<Rep, Period> d) noexcept
{
    if constexpr (std::chrono::treat_as_floating_point_v<Rep>)
        return std::isnan(d.count());
    else
        return false;
}

// Whether d converts to To without leaving half of To's range (NaN does
// not), so that a difference of two such values cannot overflow either.
template <class To, class Rep, class Period> bool fits_half(std::chrono::duration<Rep, Period> d) noexcept
{
    using rep = typename To::rep;
    using floating = std::common_type_t<rep, Rep, double>;
    const floating count = std::chrono::duration<floating, typename To::period>(d).count();
    return count >= static_cast<floating>(std::numeric_limits<rep>::lowest()) / 2 &&
           count <= static_cast<floating>(std::numeric_limits<rep>::max()) / 2;
}

// Milliseconds from one time to another, both as durations since one epoch,
// rounded up and saturated as ceil_ms does. Exact in the durations' common
// type where both fit it; decided in floating point where they do not.
template <class From, class To> std::uint64_t ceil_ms_until(From from, To to, std::uint64_t limit) noexcept
{
    using common = std::common_type_t<From, To>;
    if (fits_half<common>(from) && fits_half<common>(to)) {
        const common start = from;
        const common end = to;
        return end <= start ? 0 : ceil_ms(end - start, limit);
    }
    using floating = std::common_type_t<typename From::rep, typename To::rep, double>;
    using floating_ms = std::chrono::duration<floating, std::milli>;
    return ceil_ms(floating_ms(to) - floating_ms(from), limit);
}

// A timeout measured on the steady clock, which is the monotonic clock the
// library's waits measure theirs on. A wait that returns before the end,
// interrupted by a signal or ending a slice, is made again for the rest.
class wait_deadline
{
public:
    template <class Rep, class Period>
    explicit wait_deadline(std::chrono::duration<Rep, Period> timeout) noexcept
        : start_(std::chrono::steady_clock::now()),
          total_(static_cast<std::chrono::milliseconds::rep>(ceil_ms(timeout, kLongestTimeoutMs)))
    {
    }

    // Too far off to be reached: the wait has no time limit.
    bool for_ever() const noexcept
    {
        return static_cast<std::uint64_t>(total_.count()) >= kLongestTimeoutMs;
    }
    // The next wait in milliseconds: what is left, rounded up, at most one
    // slice; 0 once the time is up, so the last wait still polls.
    unsigned int next_slice_ms() const noexcept
    {
        const auto elapsed = std::chrono::floor<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
        const auto left = (total_ - elapsed).count();
        if (left <= 0)
            return 0;
        return static_cast<unsigned int>(
            static_cast<std::uint64_t>(left) < kLongestWaitMs ? static_cast<std::uint64_t>(left) : kLongestWaitMs);
    }
    bool passed() const noexcept
    {
        return std::chrono::steady_clock::now() - start_ >= total_;
    }

private:
    std::chrono::steady_clock::time_point start_;
    std::chrono::milliseconds total_;
};

// What bs::timer calls: any callable it can store a copy or move of.
template <class F>
constexpr bool is_timer_callback_v =
    std::conjunction_v<std::is_invocable<std::decay_t<F> &>, std::is_constructible<std::decay_t<F>, F>>;

// Holds the timer mutex for a scope. It is recursive, so this nests inside a
// callback, which the service runs with the mutex held.
class timer_lock
{
public:
    timer_lock() noexcept
    {
        bs_mutex_lock(g_bs_timer_mtx);
    }
    ~timer_lock()
    {
        bs_mutex_unlock(g_bs_timer_mtx);
    }
    timer_lock(const timer_lock &) = delete;
    timer_lock &operator=(const timer_lock &) = delete;
};

// The part of a timer that the service's teardown reaches: a link in the
// process-wide list that the library anchors (bs_timer_cxx_timers), so that
// a timer_service in one shared object finds the timers of every other, and
// the function that frees its records, which is the timer's own object's
// code. Timers of every header version share this list: its layout stays.
struct timer_link {
    timer_link *previous = nullptr;
    timer_link *next = nullptr;
    void (*free_records)(timer_link &) noexcept = nullptr;
};

// A whole configuration value as a decimal integer: blanks (spaces, tabs)
// around it, an optional sign, at least one digit, nothing else, and in the
// range of long.
inline std::optional<long> parse_decimal(std::string_view text) noexcept
{
    const auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t first = 0;
    while (first < text.size() && is_blank(text[first]))
        ++first;
    std::size_t last = text.size();
    while (last > first && is_blank(text[last - 1]))
        --last;
    // from_chars takes a '-' but no '+'; a '+' must be followed by a digit,
    // or "+-5" would pass.
    if (last - first >= 2 && text[first] == '+' && text[first + 1] >= '0' && text[first + 1] <= '9')
        ++first;
    if (first == last)
        return std::nullopt;
    long value = 0;
    const char *end = text.data() + last;
    const auto parsed = std::from_chars(text.data() + first, end, value, 10);
    if (parsed.ec != std::errc() || parsed.ptr != end)
        return std::nullopt;
    return value;
}

// The value of the first item with this key exactly as the file holds it,
// without the '$' expansion that bs_get_config_string applies.
inline std::optional<std::string_view> raw_config_value(const std::string &key) noexcept
{
    if (bs_config_init() != 0)
        return std::nullopt;
    for (int i = 0; i < g_config_num; ++i) {
        if (std::strcmp(g_config[i].key, key.c_str()) == 0)
            return std::string_view(g_config[i].value);
    }
    return std::nullopt;
}

// Whether bytes + extra can be asked of an allocator, which takes sizes as
// unsigned int.
inline bool fits_unsigned(std::uint64_t bytes, std::uint64_t extra) noexcept
{
    constexpr std::uint64_t limit = UINT_MAX;
    return extra <= limit && bytes <= limit - extra;
}

// Keys are C strings: one with a zero byte inside can match nothing.
inline std::optional<std::string> config_key(std::string_view key)
{
    if (key.find('\0') != std::string_view::npos)
        return std::nullopt;
    return std::string(key);
}
} // namespace detail
/** @endcond */

/* ======================================================================
 * Synchronisation
 * ====================================================================== */

/**
 * A recursive mutex of the library. Meets the standard Lockable
 * requirements, so std::lock_guard, std::unique_lock and std::scoped_lock
 * work with it. The owning thread may lock it again; it must unlock it as
 * often as it locked it before another thread gets it. Destroy it unlocked.
 */
class mutex
{
public:
    /** The library's handle: a pointer to the POSIX mutex. */
    using native_handle_type = bs_mutex_t;

    /** Creates the mutex; throws std::system_error when it cannot. */
    mutex()
    {
        detail::throw_or_abort(create(), "bs::mutex");
    }
    /** Creates the mutex; on failure leaves the cause in error. */
    explicit mutex(std::error_code &error) noexcept
    {
        error = create();
    }
    ~mutex()
    {
        bs_mutex_destroy(handle_);
    }
    mutex(const mutex &) = delete;
    mutex &operator=(const mutex &) = delete;

    /** Blocks until the calling thread holds the mutex (again, if it already
     *  does). */
    void lock() noexcept
    {
        bs_mutex_lock(handle_);
    }
    /** Takes the mutex if no other thread holds it: true when taken, also
     *  when the caller already held it. */
    bool try_lock() noexcept
    {
        return pthread_mutex_trylock(handle_) == 0;
    }
    /** Releases one level of ownership. */
    void unlock() noexcept
    {
        bs_mutex_unlock(handle_);
    }
    /** The handle, for the bs_mutex_ functions; still owned by this object. */
    native_handle_type native_handle() noexcept
    {
        return handle_;
    }

private:
    std::error_code create() noexcept
    {
        errno = 0;
        return bs_mutex_create("bs::mutex", &handle_) == 0 ? std::error_code() : detail::create_error();
    }

    bs_mutex_t handle_ = nullptr;
};

/**
 * An auto-reset event on a semaphore of the library: set() signals it, and
 * one wait takes the signal. Setting a signalled event changes nothing, so
 * sets with no wait between them release one wait; as with bs_event_set, two
 * threads setting an unsignalled event at the same moment may both post it
 * and release two. Destroy it when no thread waits on it.
 */
class event
{
public:
    /** The library's handle: a pointer to the POSIX semaphore. */
    using native_handle_type = bs_event_t;

    /** Creates an unsignalled event; throws std::system_error when it cannot. */
    event()
    {
        detail::throw_or_abort(create(), "bs::event");
    }
    /** Creates an unsignalled event; on failure leaves the cause in error. */
    explicit event(std::error_code &error) noexcept
    {
        error = create();
    }
    ~event()
    {
        bs_event_destory(&handle_);
    }
    event(const event &) = delete;
    event &operator=(const event &) = delete;

    /** Signals the event. */
    void set() noexcept
    {
        detail::tsan_release(handle_);
        bs_event_set(&handle_);
    }
    /** Waits as long as it takes for the signal, and takes it. */
    void wait() noexcept
    {
        while (!take(static_cast<unsigned int>(detail::kLongestWaitMs))) {
        }
    }
    /** Takes the signal if the event is signalled; never blocks. */
    bool try_wait() noexcept
    {
        return take(0);
    }
    /** Waits at most timeout for the signal: true when it was taken. A signal
     *  interrupting the wait does not shorten it; a timeout too long to
     *  reach waits as wait() does. */
    template <class Rep, class Period> bool wait_for(std::chrono::duration<Rep, Period> timeout) noexcept
    {
        const detail::wait_deadline deadline(timeout);
        if (deadline.for_ever()) {
            wait();
            return true;
        }
        do {
            if (take(deadline.next_slice_ms()))
                return true;
        } while (!deadline.passed());
        return false;
    }
    /** Waits until Clock reaches time for the signal: true when it was taken.
     *  A time too far off to reach waits as wait() does. */
    template <class Clock, class Duration> bool wait_until(std::chrono::time_point<Clock, Duration> time) noexcept
    {
        // Clock need not be the steady clock that the waits measure on: what
        // is left is measured on Clock again after each wait.
        for (;;) {
            const std::uint64_t left = detail::ceil_ms_until(Clock::now().time_since_epoch(), time.time_since_epoch(),
                                                             detail::kLongestTimeoutMs);
            if (left == 0)
                return try_wait();
            if (wait_for(std::chrono::milliseconds(left)))
                return true;
        }
    }
    /** The handle, for the bs_event_ functions (which take its address);
     *  still owned by this object. */
    native_handle_type native_handle() noexcept
    {
        return handle_;
    }

private:
    std::error_code create() noexcept
    {
        errno = 0;
        return bs_event_create("bs::event", &handle_) == 0 ? std::error_code() : detail::create_error();
    }
    bool take(unsigned int timeout_ms) noexcept
    {
        if (bs_event_wait(&handle_, timeout_ms) != 0)
            return false;
        detail::tsan_acquire(handle_);
        return true;
    }

    bs_event_t handle_ = nullptr;
};

/**
 * An event-flag group of the library: a 32-bit word that threads set and
 * clear bits of, and wait on for all or any bits of a mask.
 *
 * A wait returns the mask bits it found set (all of the mask for wait_all,
 * the set part of it for wait_any), or std::nullopt when its timeout ended
 * first or when it was woken but the bits had changed again before it ran
 * (another waiter cleared them, say). With clear = true a successful wait
 * clears the mask bits it waited for, and a set that wakes it goes on to wake
 * the waiters queued after it that the bits it leaves satisfy. Waits
 * interrupted by a signal go on for the rest of their time. Destroy a group
 * only when no thread is inside it.
 */
class event_group
{
public:
    /** The library's handle. */
    using native_handle_type = CXosBitsetEvent *;

    /** Creates a group with word 0, named by the first 15 characters of name;
     *  throws std::system_error when it cannot. */
    explicit event_group(std::string_view name)
    {
        detail::throw_or_abort(create(name), "bs::event_group");
    }
    /** Creates a group as above; on failure leaves the cause in error. */
    event_group(std::string_view name, std::error_code &error) noexcept
    {
        error = create(name);
    }
    /** Destroys the group. No thread may be inside it, waiting or setting,
     *  nor come later: stop the timers whose callbacks set it first. Built
     *  without NDEBUG, a group destroyed while a thread is still inside says
     *  so on standard error and ends the process (std::abort). */
    ~event_group()
    {
#ifndef NDEBUG
        const unsigned int inside = inside_.load(std::memory_order_relaxed);
        if (inside != 0) {
            std::fprintf(stderr, "bs::event_group: destroyed while %u thread(s) wait on it or set it\n", inside);
            std::abort();
        }
#endif
        bs_bitevent_destory(handle_);
    }
    event_group(const event_group &) = delete;
    event_group &operator=(const event_group &) = delete;

    /** Sets bits (OR) and wakes the waiters that the new word satisfies;
     *  returns the new word. */
    unsigned int set(unsigned int bits) noexcept
    {
        const inside_scope inside(*this);
        unsigned int word = 0;
        bs_bitevent_set(BITEVENT_OP_OR, &word, handle_, bits);
        return word;
    }
    /** Clears bits; returns the new word. */
    unsigned int clear(unsigned int bits) noexcept
    {
        const inside_scope inside(*this);
        unsigned int word = 0;
        bs_bitevent_set(BITEVENT_OP_AND, &word, handle_, ~bits);
        return word;
    }
    /** The word. */
    unsigned int bits() const noexcept
    {
        const inside_scope inside(*this);
        return handle_->get_event_bits();
    }

    /** Waits for all bits of mask, at most timeout. An empty mask is
     *  satisfied at once, with 0. */
    template <class Rep, class Period>
    std::optional<unsigned int> wait_all(unsigned int mask, std::chrono::duration<Rep, Period> timeout,
                                         bool clear = false) noexcept
    {
        return wait_timed(flags(false, clear), mask, detail::wait_deadline(timeout));
    }
    /** Waits for any bit of mask, at most timeout. An empty mask is never
     *  satisfied. */
    template <class Rep, class Period>
    std::optional<unsigned int> wait_any(unsigned int mask, std::chrono::duration<Rep, Period> timeout,
                                         bool clear = false) noexcept
    {
        return wait_timed(flags(true, clear), mask, detail::wait_deadline(timeout));
    }
    /** Waits for all bits of mask as long as it takes. */
    std::optional<unsigned int> wait_all(unsigned int mask, bool clear = false) noexcept
    {
        return wait_untimed(flags(false, clear), mask);
    }
    /** Waits for any bit of mask as long as it takes. */
    std::optional<unsigned int> wait_any(unsigned int mask, bool clear = false) noexcept
    {
        return wait_untimed(flags(true, clear), mask);
    }
    /** @cond internal */
    // A bare number is no timeout: it would become the clear flag.
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>>
    void wait_all(unsigned int mask, T not_a_duration, bool clear = false) = delete;
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>>
    void wait_any(unsigned int mask, T not_a_duration, bool clear = false) = delete;
    /** @endcond */

    /** The handle, for the bs_bitevent_ functions; still owned by this
     *  object. */
    native_handle_type native_handle() noexcept
    {
        return handle_;
    }

private:
    static unsigned int flags(bool any, bool clear) noexcept
    {
        return (any ? BITEVENT_WAIT_ANY : 0u) | (clear ? BITEVENT_WAIT_CLEAR : 0u);
    }
    // The C wait reports a consumed wake-up as success with no bit; only an
    // all-bits wait on the empty mask succeeds with none.
    static std::optional<unsigned int> outcome(unsigned int flags, unsigned int mask, unsigned int found) noexcept
    {
        if (found != 0 || (mask == 0 && (flags & BITEVENT_WAIT_ANY) == 0))
            return found;
        return std::nullopt;
    }
    std::optional<unsigned int> wait_timed(unsigned int flags, unsigned int mask,
                                           const detail::wait_deadline &deadline) noexcept
    {
        if (deadline.for_ever())
            return wait_untimed(flags, mask);
        const inside_scope inside(*this);
        for (;;) {
            unsigned int found = 0;
            const int result =
                bs_bitevent_wait(flags | BITEVENT_WAIT_TIMED, &found, handle_, mask, deadline.next_slice_ms());
            if (result == 0)
                return outcome(flags, mask, found);
            if ((result != BITEVENT_ERR_TIMEOUT && result != EINTR) || deadline.passed())
                return std::nullopt;
        }
    }
    std::optional<unsigned int> wait_untimed(unsigned int flags, unsigned int mask) noexcept
    {
        const inside_scope inside(*this);
        for (;;) {
            unsigned int found = 0;
            const int result = bs_bitevent_wait(flags, &found, handle_, mask, BITEVENT_WAIT_FOREVER);
            if (result == 0)
                return outcome(flags, mask, found);
            if (result != EINTR)
                return std::nullopt;
        }
    }

    std::error_code create(std::string_view name) noexcept
    {
        errno = 0;
        return bs_bitevent_create(detail::short_name(name).data(), &handle_) == 0 ? std::error_code()
                                                                                  : detail::create_error();
    }

    // Counts the threads inside the group's operations for the destructor's
    // check; built with NDEBUG it counts nothing (the member stays, so the
    // layout is the same in every build).
    class inside_scope
    {
    public:
        explicit inside_scope(const event_group &group) noexcept : group_(group)
        {
#ifndef NDEBUG
            group_.inside_.fetch_add(1, std::memory_order_relaxed);
#endif
        }
        ~inside_scope()
        {
#ifndef NDEBUG
            group_.inside_.fetch_sub(1, std::memory_order_relaxed);
#endif
        }
        inside_scope(const inside_scope &) = delete;
        inside_scope &operator=(const inside_scope &) = delete;

    private:
        // Read only by the debug build's counts.
        [[maybe_unused]] const event_group &group_;
    };

    CXosBitsetEvent *handle_ = nullptr;
    mutable std::atomic<unsigned int> inside_{0};
};

/* ======================================================================
 * Timers
 * ====================================================================== */

/**
 * Owns the process-wide timer service: the constructor starts it, the
 * destructor stops it and tears it down. One object owns the service at a
 * time; create it before the timers and let it end after them.
 */
class timer_service
{
public:
    /** Starts the service. Throws std::system_error: device_or_resource_busy
     *  when the service already runs, resource_unavailable_try_again when its
     *  mutex, event-flag group or thread cannot be created. */
    timer_service()
    {
        detail::throw_or_abort(start(), "bs::timer_service");
    }
    /** Starts the service as above; on failure leaves the cause in error and
     *  owns nothing. */
    explicit timer_service(std::error_code &error) noexcept
    {
        error = start();
    }
    /** Stops the service (unless stop() did) and tears it down. The
     *  bs::timers made on it that still exist, running or not, lose their
     *  timers of the library with it: they no longer run, start() returns
     *  false, and their destructors only free their callables. Not from a
     *  timer callback, and not while another thread uses a timer. */
    ~timer_service()
    {
        shut_down();
    }
    /** Takes over the service; other owns nothing afterwards. */
    timer_service(timer_service &&other) noexcept
        : owner_(std::exchange(other.owner_, false)), stopped_(std::exchange(other.stopped_, false))
    {
    }
    /** Shuts down the service this object owns, then takes over other's. */
    timer_service &operator=(timer_service &&other) noexcept
    {
        if (this != &other) {
            shut_down();
            owner_ = std::exchange(other.owner_, false);
            stopped_ = std::exchange(other.stopped_, false);
        }
        return *this;
    }
    timer_service(const timer_service &) = delete;
    timer_service &operator=(const timer_service &) = delete;

    /** Ends the service thread, waiting up to 2 s for a running callback; no
     *  timer fires afterwards. Not from a timer callback. */
    void stop() noexcept
    {
        if (owner_ && !stopped_) {
            bs_timer_global_stop();
            stopped_ = true;
        }
    }

private:
    std::error_code start() noexcept
    {
        if (g_bs_timer_inited != 0) {
            owner_ = false;
            return detail::error_of(EBUSY);
        }
        bs_timer_global_init();
        owner_ = g_bs_timer_inited != 0;
        return owner_ ? std::error_code() : detail::error_of(EAGAIN);
    }
    inline void shut_down() noexcept;

    bool owner_ = true;
    bool stopped_ = false;
};

/**
 * A timer of the timer service that calls any callable on the service
 * thread: once after its interval, periodically, or at a fixed rate.
 *
 * - once: one call, an interval after start().
 * - periodic: the library's own periodic timer; each period counts from the
 *   expiry pass that served the previous call, so lateness adds up.
 * - fixed_rate: the n-th call after start() is due at start + n x interval,
 *   whatever the calls before it took; a call that became overdue is made at
 *   once, so a stall is caught up with calls back to back.
 *
 * In every mode the n-th call comes no earlier than n intervals after
 * start() as the steady clock measures them. The library's deadlines are
 * whole ticks, and start() falls inside a tick, so the first span is one
 * tick longer: calls come up to a millisecond, plus the service's own
 * latency, after that time.
 *
 * Callbacks run one at a time on the service thread with the timer mutex
 * held; keep them short. A callback may start, stop and destroy its own
 * timer and others. A callback that throws ends the program
 * (std::terminate), as an exception leaving a std::thread does.
 *
 * Lifetime: start(), stop(), running() and the destructor take the timer
 * mutex, so they wait while a callback runs on the service thread; once
 * stop() or the destructor returns, this timer's callback does not run until
 * the timer is started again. Destroyed from inside its own callback, the
 * timer stops at once and its callable is destroyed when that callback
 * returns. Hence none of them may be called while holding a lock that a
 * timer callback takes, nor by a thread that a callback waits for.
 *
 * A timer may outlive the bs::timer_service it was made on: that service's
 * teardown frees the timer's records of the library, whichever shared object
 * (a plugin built with hidden visibility included) each was compiled into,
 * so the timer never runs again (start() returns false, also on a later
 * service) and its destructor frees only its callable. The teardown runs
 * code of the object that made each timer: unload a plugin only after its
 * timers are destroyed. A service that the application tears down itself
 * with bs_timer_global_uninit gets no such care: destroy its timers first.
 */
class timer
{
public:
    /** How a timer repeats. */
    enum class mode { once, periodic, fixed_rate };
    /** One call after the interval (the default). */
    static constexpr mode once = mode::once;
    /** The library's periodic re-arm: each period counts from the last
     *  expiry's pass. */
    static constexpr mode periodic = mode::periodic;
    /** The n-th call due at start + n x interval: no drift. */
    static constexpr mode fixed_rate = mode::fixed_rate;

    /** An empty timer, for assigning to later: start() returns false. */
    timer() noexcept = default;

    /**
     * A stopped timer that calls callback() after interval, in mode m.
     * interval is rounded up to whole milliseconds and must lie between 0
     * and 2^31 - 2 ms (the library's longest, less the tick the start falls
     * in); the repeating modes need a positive interval (a sub-millisecond
     * one becomes 1 ms). Throws std::system_error: invalid_argument for an
     * interval out of range or not a number, no_such_device when the timer
     * service does not run, not_enough_memory when the timer or its callable
     * cannot be stored; and what the callable's copy or move throws.
     */
    template <class Rep, class Period, class F, class = std::enable_if_t<detail::is_timer_callback_v<F>>>
    timer(std::chrono::duration<Rep, Period> interval, F &&callback, mode m = once)
    {
        std::error_code error;
        create(interval, std::forward<F>(callback), m, error);
        detail::throw_or_abort(error, "bs::timer");
    }
    /** A timer as above, but on failure empty, with the cause in error. Only
     *  what the callable's copy or move throws can leave it. */
    template <class Rep, class Period, class F, class = std::enable_if_t<detail::is_timer_callback_v<F>>>
    timer(std::chrono::duration<Rep, Period> interval, F &&callback, mode m,
          std::error_code &error) noexcept(std::is_nothrow_constructible_v<std::decay_t<F>, F>)
    {
        create(interval, std::forward<F>(callback), m, error);
    }
    /** A once timer as above, on failure empty with the cause in error. */
    template <class Rep, class Period, class F, class = std::enable_if_t<detail::is_timer_callback_v<F>>>
    timer(std::chrono::duration<Rep, Period> interval, F &&callback,
          std::error_code &error) noexcept(std::is_nothrow_constructible_v<std::decay_t<F>, F>)
    {
        create(interval, std::forward<F>(callback), once, error);
    }
    /** Stops the timer and frees it; see the lifetime rules above. */
    ~timer()
    {
        release();
    }
    /** Takes over other's timer, running or not; other becomes empty. */
    timer(timer &&other) noexcept : core_(std::exchange(other.core_, nullptr)) {}
    /** Destroys this timer as the destructor does, then takes over other's. */
    timer &operator=(timer &&other) noexcept
    {
        if (this != &other) {
            release();
            core_ = std::exchange(other.core_, nullptr);
        }
        return *this;
    }
    timer(const timer &) = delete;
    timer &operator=(const timer &) = delete;

    /** (Re)starts the timer: its first call becomes due an interval from now.
     *  false when it cannot run (the service is down or out of memory, the
     *  timer is empty, or its service has gone). */
    bool start() noexcept
    {
        if (!service_up())
            return false;
        detail::timer_lock lock;
        if (core_->record == nullptr)
            return false;
        halt(*core_);
        ++core_->starts;
        const std::uint32_t span = first_span(core_->interval);
        if (core_->kind == mode::periodic) {
            core_->armed = bs_timer_run(core_->lead) == 0;
            return core_->armed;
        }
        core_->next_due = bs_get_tick_count() + span;
        return arm(*core_, span);
    }
    /** Stops the timer; waits for its callback if that runs on the service
     *  thread. A stopped timer is left alone. */
    void stop() noexcept
    {
        if (!service_up())
            return;
        detail::timer_lock lock;
        if (core_->record != nullptr)
            halt(*core_);
    }
    /** true from start() until stop(), or until a once timer's call. */
    bool running() const noexcept
    {
        if (!service_up())
            return false;
        detail::timer_lock lock;
        return core_->armed;
    }
    /** The interval in whole milliseconds. */
    std::chrono::milliseconds interval() const noexcept
    {
        return std::chrono::milliseconds(core_ != nullptr ? core_->interval : 0);
    }

private:
    friend class timer_service;

    // The longest interval: the library's longest, 2^31 - 1 ms, less the
    // tick that the first span adds.
    static constexpr std::uint32_t kLongestInterval = 0x7FFFFFFEu;

    // What the service's callback reaches through its user data. It lives on
    // the heap so that moving the timer moves only a pointer, and so that a
    // timer destroyed inside its own callback can leave the freeing to the
    // end of that callback. Every field is guarded by the timer mutex.
    struct core : detail::timer_link {
        virtual ~core() = default;
        virtual void invoke() noexcept = 0;

        // The library's timer: a once timer for the first span (the whole
        // life of a once timer; fixed_rate swaps in one per span), or the
        // library's periodic timer, for which lead makes the first span.
        // Both null once the service that made them has gone.
        _bsTimerId_t *record = nullptr;
        _bsTimerId_t *lead = nullptr;
        std::uint32_t interval = 0; // ms
        mode kind = mode::once;
        bool armed = false;
        bool in_callback = false;
        bool orphaned = false; // destroyed by its own callback
        std::uint32_t starts = 0;
        std::uint32_t next_due = 0; // fixed_rate: tick at which the next call is due
    };
    template <class F> struct core_for final : core {
        template <class G> explicit core_for(G &&callable) : callable(std::forward<G>(callable)) {}
        // noexcept: an exception must not unwind through the library's pass.
        void invoke() noexcept override
        {
            callable();
        }
        F callable;
    };

    template <class Rep, class Period, class F>
    void create(std::chrono::duration<Rep, Period> interval, F &&callback, mode m, std::error_code &error)
    {
        error = {};
        const std::optional<std::uint32_t> ms = interval_ms(interval, m);
        if (!ms) {
            error = detail::error_of(EINVAL);
            return;
        }
        if (g_bs_timer_inited == 0) {
            error = detail::error_of(ENODEV);
            return;
        }
        std::unique_ptr<core> owned(new (std::nothrow) core_for<std::decay_t<F>>(std::forward<F>(callback)));
        if (owned == nullptr) {
            error = detail::error_of(ENOMEM);
            return;
        }
        owned->interval = *ms;
        owned->kind = m;
        const bool periodic_kind = m == mode::periodic;
        owned->record = new_record(*owned, periodic_kind ? *ms : first_span(*ms), periodic_kind);
        if (periodic_kind && owned->record != nullptr) {
            owned->lead = new_record(*owned, first_span(*ms), false);
            if (owned->lead == nullptr) {
                bs_timer_destory(owned->record);
                owned->record = nullptr;
            }
        }
        if (owned->record == nullptr) {
            error = detail::error_of(ENOMEM);
            return;
        }
        detail::timer_lock lock;
        link(*owned);
        core_ = owned.release();
    }

    // The interval in whole milliseconds; none for one out of range or not a
    // number.
    template <class Rep, class Period>
    static std::optional<std::uint32_t> interval_ms(std::chrono::duration<Rep, Period> interval, mode m) noexcept
    {
        const std::uint64_t ms = detail::ceil_ms(interval, std::uint64_t{kLongestInterval} + 1);
        if (detail::is_nan(interval) || interval < interval.zero() || ms > kLongestInterval ||
            (ms == 0 && m != mode::once))
            return std::nullopt;
        return static_cast<std::uint32_t>(ms);
    }

    // The first span: the interval, and a tick more for the part of a tick
    // that had passed at the start. An interval of 0 is due at once anyway.
    static std::uint32_t first_span(std::uint32_t interval_ms) noexcept
    {
        return interval_ms == 0 ? 0 : interval_ms + 1;
    }

    static _bsTimerId_t *new_record(core &c, std::uint32_t ms, bool repeat) noexcept
    {
        const _bsTimerParam_t param{ms, repeat ? 1 : 0, &c, on_expiry};
        _bsTimerId_t *record = nullptr;
        return bs_timer_create(&param, &record) == 0 ? record : nullptr;
    }

    // Whether the timer mutex may be taken for this timer's core, whose
    // records (changed by a fixed-rate timer's callbacks) are then read.
    bool service_up() const noexcept
    {
        return core_ != nullptr && g_bs_timer_inited != 0;
    }

    // Every core with records of the library, in whichever shared object it
    // was made, guarded by the timer mutex.
    static detail::timer_link *first_with_records() noexcept
    {
        return static_cast<detail::timer_link *>(*bs_timer_cxx_timers());
    }
    static void link(core &c) noexcept
    {
        c.free_records = [](detail::timer_link &l) noexcept {
            core &owner = static_cast<core &>(l);
            halt(owner);
            free_records(owner);
        };
        c.next = first_with_records();
        if (c.next != nullptr)
            c.next->previous = &c;
        // Stored as the link, not the core: the list holds links only.
        *bs_timer_cxx_timers() = static_cast<detail::timer_link *>(&c);
    }
    static void unlink(core &c) noexcept
    {
        if (c.previous != nullptr)
            c.previous->next = c.next;
        else
            *bs_timer_cxx_timers() = c.next;
        if (c.next != nullptr)
            c.next->previous = c.previous;
        c.previous = c.next = nullptr;
    }

    // With the timer mutex held: the core's records stop, and are freed.
    static void halt(core &c) noexcept
    {
        bs_timer_stop(c.record);
        bs_timer_stop(c.lead);
        c.armed = false;
    }
    static void free_records(core &c) noexcept
    {
        bs_timer_destory(c.record);
        bs_timer_destory(c.lead);
        c.record = c.lead = nullptr;
        unlink(c);
    }

    // The service's teardown, with the timer mutex held: it frees the
    // records of every timer in the process that still exists, running or
    // not, so that it neither frees one that a timer still uses nor leaks a
    // stopped one. Each timer's records are freed by its own object's code.
    // No callback runs meanwhile (the pass holds the mutex), so none is
    // orphaned.
    static void free_all_records() noexcept
    {
        while (detail::timer_link *l = first_with_records())
            l->free_records(*l);
    }

    // Runs the core's timer to expire ms from now, with the timer mutex held.
    // A fixed-rate timer re-arms for whatever is left to its next due tick,
    // and a timer's interval is read-only, so it swaps in a fresh one-shot
    // for each new span; the old one is stopped (or is the one whose callback
    // runs, which may destroy it).
    static bool arm(core &c, std::uint32_t ms) noexcept
    {
        c.armed = false;
        if (c.record->interval != ms) {
            _bsTimerId_t *fresh = new_record(c, ms, false);
            if (fresh == nullptr)
                return false;
            bs_timer_destory(c.record);
            c.record = fresh;
        }
        c.armed = bs_timer_run(c.record) == 0;
        return c.armed;
    }

    // Due ticks advance by the interval from the first due tick, never from
    // when a call ran, so lateness does not add up; an overdue call is armed
    // with 0. Each span is armed from a tick no earlier than the one read
    // here, so no call comes before its due tick begins.
    static void rearm_fixed_rate(core &c) noexcept
    {
        c.next_due += c.interval;
        const auto left = static_cast<std::int32_t>(c.next_due - bs_get_tick_count());
        arm(c, left > 0 ? static_cast<std::uint32_t>(left) : 0u);
    }

    static void on_expiry(_bsTimerId_t *fired, void *user_data)
    {
        core &c = *static_cast<core *>(user_data);
        detail::timer_lock lock;
        const std::uint32_t starts = c.starts;
        if (c.kind == mode::once)
            c.armed = false;
        // A periodic timer's lead made the first span; the library's periodic
        // timer, run from this tick on, makes the others.
        if (fired == c.lead)
            c.armed = bs_timer_run(c.record) == 0;
        c.in_callback = true;
        c.invoke();
        c.in_callback = false;
        if (c.orphaned) {
            free_records(c);
            delete &c;
            return;
        }
        // A callback that stopped or restarted its timer has decided.
        if (c.kind == mode::fixed_rate && c.armed && c.starts == starts)
            rearm_fixed_rate(c);
    }

    // Stops and frees the timer. The timer mutex keeps the service's pass,
    // and with it every callback, out; holding it, a callback of this timer
    // can only be running on this very thread, below this call: then the
    // freeing is left to on_expiry. A timer whose service has gone holds no
    // records.
    void release() noexcept
    {
        core *c = std::exchange(core_, nullptr);
        if (c == nullptr)
            return;
        if (g_bs_timer_inited != 0) {
            detail::timer_lock lock;
            if (c->record != nullptr) {
                halt(*c);
                if (c->in_callback) {
                    c->orphaned = true;
                    return;
                }
                free_records(*c);
            }
        }
        delete c;
    }

    core *core_ = nullptr;
};

inline void timer_service::shut_down() noexcept
{
    if (!owner_)
        return;
    stop();
    if (g_bs_timer_inited != 0) {
        detail::timer_lock lock;
        timer::free_all_records();
    }
    bs_timer_global_uninit();
    owner_ = false;
}

/* ======================================================================
 * Memory resources
 * ====================================================================== */

/** Usage of an allocator, as BS_Allocator_Stat reports it. */
struct allocator_stats {
    std::size_t used;  /**< bytes in live blocks (arena kind; 0 for heap kind) */
    std::size_t waste; /**< arena bytes taken but not in live blocks */
};

class arena_resource;
class heap_resource;

/**
 * A std::pmr::memory_resource over an allocator of the library, which it
 * does not own. Blocks of any power-of-two alignment: beyond what the
 * allocator gives by itself (4 bytes in an arena, alignof(std::max_align_t)
 * from the heap), the block is allocated larger by the alignment and aligned
 * inside, with its offset kept in the 4 bytes in front. Deallocation goes
 * back through the allocator, so an arena counts the bytes as waste.
 * Allocation throws std::bad_alloc when the allocator has no room, as the
 * standard requires (built without exceptions: see the top of this file).
 * Like the allocator, not locked: use an arena from one thread at a time.
 *
 * A resource must outlive every block allocated from it, and so every
 * container that uses it: a container destroyed later hands its blocks back
 * to a resource that no longer exists. Built without NDEBUG, a resource
 * destroyed with blocks still allocated from it says so on standard error
 * (see arena_resource and heap_resource).
 */
class allocator_resource : public std::pmr::memory_resource
{
public:
    /** Adapts allocator, which must outlive this resource. */
    explicit allocator_resource(BSAllocator *allocator) noexcept
        : allocator_(allocator),
          natural_alignment_(BS_Use_Block2_Allocator(allocator) != nullptr ? alignof(std::uint32_t)
                                                                           : alignof(std::max_align_t))
    {
    }
    allocator_resource(const allocator_resource &) = delete;
    allocator_resource &operator=(const allocator_resource &) = delete;

    /** The allocator. */
    BSAllocator *native_handle() const noexcept
    {
        return allocator_;
    }
    /** The allocator's used and wasted bytes. */
    allocator_stats stats() const noexcept
    {
        int used = 0;
        int waste = 0;
        BS_Allocator_Stat(allocator_, &used, &waste, nullptr);
        return {static_cast<std::size_t>(static_cast<unsigned int>(used)),
                static_cast<std::size_t>(static_cast<unsigned int>(waste))};
    }
    /** The allocator's name. */
    std::string name() const
    {
        return short_name().data();
    }

protected:
    /** A block of bytes at alignment (a power of two); throws std::bad_alloc
     *  when the allocator has no room or the request exceeds 32 bits. */
    void *do_allocate(std::size_t bytes, std::size_t alignment) override
    {
        if (alignment == 0 || (alignment & (alignment - 1)) != 0 || !detail::fits_unsigned(bytes, alignment))
            detail::no_room(bytes, alignment);
        const bool natural = alignment <= natural_alignment_;
        void *block = BS_Malloc(allocator_, static_cast<unsigned int>(natural ? bytes : bytes + alignment));
        if (block == nullptr)
            detail::no_room(bytes, alignment);
        if (!natural) {
            const auto start = reinterpret_cast<std::uintptr_t>(block);
            // start is at least 4-aligned, so the offset lies in [4, alignment].
            const std::uintptr_t aligned = (start + sizeof(std::uint32_t) + alignment - 1) & ~(alignment - 1);
            const auto offset = static_cast<std::uint32_t>(aligned - start);
            std::memcpy(reinterpret_cast<void *>(aligned - sizeof offset), &offset, sizeof offset);
            block = reinterpret_cast<void *>(aligned);
        }
#ifndef NDEBUG
        allocated_here_.fetch_add(1, std::memory_order_relaxed);
#endif
        return block;
    }
    /** Returns a block from do_allocate with the same alignment to the
     *  allocator. */
    void do_deallocate(void *p, std::size_t, std::size_t alignment) override
    {
        if (alignment > natural_alignment_) {
            std::uint32_t offset = 0;
            std::memcpy(&offset, static_cast<char *>(p) - sizeof offset, sizeof offset);
            p = static_cast<char *>(p) - offset;
        }
        BS_Free(allocator_, p);
#ifndef NDEBUG
        allocated_here_.fetch_sub(1, std::memory_order_relaxed);
#endif
    }
    /** Equal to another resource over the same allocator: either can free
     *  the other's blocks. Built without RTTI, which tells the kind of the
     *  other resource, equal only to itself. */
    bool do_is_equal(const std::pmr::memory_resource &other) const noexcept override
    {
#if defined(__GXX_RTTI) || defined(__cpp_rtti)
        const auto *same_kind = dynamic_cast<const allocator_resource *>(&other);
        return same_kind != nullptr && same_kind->allocator_ == allocator_;
#else
        return this == &other;
#endif
    }

private:
    friend class arena_resource;
    friend class heap_resource;

    // Blocks allocated through this resource less those deallocated through
    // it, counted only without NDEBUG (0 otherwise).
    std::ptrdiff_t allocated_here() const noexcept
    {
        return allocated_here_.load(std::memory_order_relaxed);
    }
    // For the destructors of the owning resources, while the allocator still
    // exists: says on standard error that the resource goes while amount of
    // what (blocks, bytes) is still allocated from it.
    void report_destroyed_with(const char *kind, std::size_t amount, const char *what) const noexcept
    {
        std::fprintf(stderr, "%s \"%s\": destroyed with %zu %s still allocated from it\n", kind, short_name().data(),
                     amount, what);
    }
    std::array<char, 16> short_name() const noexcept
    {
        std::array<char, 16> name{};
        BS_Allocator_Stat(allocator_, nullptr, nullptr, name.data());
        return name;
    }

    BSAllocator *allocator_;
    std::size_t natural_alignment_;
    // Counted without NDEBUG only; the member stays in every build, so the
    // layout does too. Signed: another resource over the same allocator may
    // hand back a block allocated through this one, and the other way round.
    std::atomic<std::ptrdiff_t> allocated_here_{0};
};

/**
 * A memory resource on an arena allocator of its own, created from a name
 * and a size and deleted (every block with it) by the destructor. The arena
 * never reuses freed space: size it for everything it will ever serve.
 */
class arena_resource : public allocator_resource
{
public:
    /** An arena of size bytes (rounded up to a multiple of 4) named by the
     *  first 15 characters of name. Throws std::system_error:
     *  invalid_argument when size is 0 or above 2^32 - 4, or the platform's
     *  cause when the memory cannot be mapped. */
    arena_resource(std::string_view name, std::size_t size) : allocator_resource(new_arena_or_throw(name, size)) {}
    /** An arena as above; on failure leaves the cause in error and holds no
     *  allocator. */
    arena_resource(std::string_view name, std::size_t size, std::error_code &error) noexcept
        : allocator_resource(new_arena(name, size, error))
    {
    }
    /** Deletes the arena and every block in it. Built without NDEBUG, says
     *  on standard error when blocks, allocated through this resource or
     *  another over its arena, are still live in it. */
    ~arena_resource() override
    {
#ifndef NDEBUG
        const std::size_t used = stats().used;
        if (used != 0)
            report_destroyed_with("bs::arena_resource", used, "byte(s) in blocks");
#endif
        BS_Delete_Allocator(native_handle());
    }

private:
    static BSAllocator *new_arena_or_throw(std::string_view name, std::size_t size)
    {
        std::error_code error;
        BSAllocator *arena = new_arena(name, size, error);
        detail::throw_or_abort(error, "bs::arena_resource");
        return arena;
    }
    static BSAllocator *new_arena(std::string_view name, std::size_t size, std::error_code &error) noexcept
    {
        error = {};
        if (size == 0 || !detail::fits_unsigned(size, 3)) {
            error = detail::error_of(EINVAL);
            return nullptr;
        }
        // The library ends the process when it cannot map an arena. Mapping
        // the same length first turns the failures one can foresee (address
        // space or limits exhausted) into an error instead.
        const std::size_t length = (size + 3) & ~std::size_t{3};
        void *trial = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (trial == MAP_FAILED) {
            error = detail::error_of(errno);
            return nullptr;
        }
        munmap(trial, length);
        errno = 0;
        BSAllocator *arena = BS_New_Block_Allocator(detail::short_name(name).data(), static_cast<unsigned int>(size));
        if (arena == nullptr)
            error = detail::create_error();
        return arena;
    }
};

/**
 * A memory resource on a heap-kind allocator of its own, created from a name
 * and deleted by the destructor; its blocks come from malloc. Unlike an
 * arena it may be used from any thread.
 */
class heap_resource : public allocator_resource
{
public:
    /** A heap-kind allocator named by the first 15 characters of name.
     *  Throws std::system_error when it cannot be created. */
    explicit heap_resource(std::string_view name) : allocator_resource(new_heap_or_throw(name)) {}
    /** A heap-kind allocator as above; on failure leaves the cause in error
     *  and holds no allocator. */
    heap_resource(std::string_view name, std::error_code &error) noexcept : allocator_resource(new_heap(name, error)) {}
    /** Deletes the allocator; free every block beforehand. Built without
     *  NDEBUG, says on standard error when blocks allocated through this
     *  resource have not been deallocated through it. */
    ~heap_resource() override
    {
#ifndef NDEBUG
        const std::ptrdiff_t blocks = allocated_here();
        if (blocks > 0)
            report_destroyed_with("bs::heap_resource", static_cast<std::size_t>(blocks), "block(s)");
#endif
        BS_Delete_Allocator(native_handle());
    }

private:
    static BSAllocator *new_heap_or_throw(std::string_view name)
    {
        std::error_code error;
        BSAllocator *heap = new_heap(name, error);
        detail::throw_or_abort(error, "bs::heap_resource");
        return heap;
    }
    static BSAllocator *new_heap(std::string_view name, std::error_code &error) noexcept
    {
        errno = 0;
        BSAllocator *heap = BS_New_Normal_Allocator(detail::short_name(name).data(), 0);
        error = heap != nullptr ? std::error_code() : detail::create_error();
        return heap;
    }
};

/* ======================================================================
 * Configuration
 * ====================================================================== */

/**
 * The value of the first config.ini item with this exact key, a leading '$'
 * replaced by the process path; std::nullopt when there is none (no file, no
 * such key, or an expansion over 79 characters). Loads the file on first
 * use; not locked, like the C getters.
 */
inline std::optional<std::string> config_string(std::string_view key)
{
    const auto c_key = detail::config_key(key);
    char value[BS_CONFIG_VALUE_SIZE];
    if (!c_key || bs_get_config_string(c_key->c_str(), value) != 0)
        return std::nullopt;
    return std::string(value);
}

/**
 * The value of the first config.ini item with this exact key as a long,
 * when the whole value is a decimal integer in range: an optional sign and
 * digits, blanks (spaces, tabs) around them allowed. std::nullopt otherwise
 * ("12abc", "abc", "", "0x10", or out of range), and when the key is absent.
 * No '$' expansion.
 */
inline std::optional<long> config_int(std::string_view key)
{
    const auto c_key = detail::config_key(key);
    if (!c_key)
        return std::nullopt;
    const auto value = detail::raw_config_value(*c_key);
    if (!value)
        return std::nullopt;
    return detail::parse_decimal(*value);
}

} // namespace bs

#undef BASESVC_HPP_TSAN

#endif /* C++17 */
#endif /* BASESVC_HPP */
