// SPDX-License-Identifier: MIT
/*
 * basesvc.hpp - the C++17 layer over basesvc.h.
 *
 * Header-only: every class here owns one object of the C interface and calls
 * only functions that basesvc.h exports, so it adds no symbol to the library
 * and works against any build of it. Constructors that cannot create their
 * object throw std::system_error; every other operation reports through its
 * result, as the C interface does. Times are std::chrono durations, converted
 * to whole milliseconds by rounding up, so nothing fires or times out early.
 *
 * The synchronisation classes, like their std counterparts, can be neither
 * copied nor moved: threads find them by address. bs::timer and
 * bs::timer_service own a handle and move. The memory resources are found by
 * address too (containers keep a pointer to them) and stay where they are.
 */
#ifndef BASESVC_HPP
#define BASESVC_HPP

#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <memory_resource>
#include <new>
#include <optional>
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

[[noreturn]] inline void throw_error(int code, const char *what)
{
    throw std::system_error(code, std::generic_category(), what);
}

// The cause of a failed create: the platform's, if the call left one in
// errno (cleared before it), else exhausted memory, the usual cause.
[[noreturn]] inline void throw_create_error(const char *what)
{
    throw_error(errno != 0 ? errno : ENOMEM, what);
}

// Longest finite wait the event-flag group honours; the semaphore event
// takes it too, so both wait in slices of at most this.
constexpr std::uint64_t kLongestWaitMs = 0x7FFFFFFFu;
// Longer timeouts are cut to about 31 years, which keeps every deadline sum
// on the steady clock (nanoseconds in 64 bits) far from overflowing.
constexpr std::uint64_t kLongestTimeoutMs = 1000ull * 1000 * 1000 * 1000;

// d in whole milliseconds, rounded up; 0 for a negative d, limit for any d
// at or above it. The comparison is made in floating point so that no
// duration, however large its count or period, overflows on the way.
template <class Rep, class Period>
std::uint64_t ceil_ms(std::chrono::duration<Rep, Period> d, std::uint64_t limit) noexcept
{
    if (d <= d.zero())
        return 0;
    if (std::chrono::duration<double, std::milli>(d).count() >= static_cast<double>(limit))
        return limit;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
    return static_cast<std::uint64_t>(ms) < limit ? static_cast<std::uint64_t>(ms) : limit;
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
        errno = 0;
        if (bs_mutex_create("bs::mutex", &handle_) != 0)
            detail::throw_create_error("bs::mutex");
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
        errno = 0;
        if (bs_event_create("bs::event", &handle_) != 0)
            detail::throw_create_error("bs::event");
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
     *  interrupting the wait does not shorten it. */
    template <class Rep, class Period> bool wait_for(std::chrono::duration<Rep, Period> timeout) noexcept
    {
        const detail::wait_deadline deadline(timeout);
        do {
            if (take(deadline.next_slice_ms()))
                return true;
        } while (!deadline.passed());
        return false;
    }
    /** Waits until time for the signal: true when it was taken. */
    template <class Clock, class Duration> bool wait_until(std::chrono::time_point<Clock, Duration> time) noexcept
    {
        // A time in the past only polls; comparing first keeps the
        // difference from overflowing for a time far back.
        const auto now = Clock::now();
        return time <= now ? try_wait() : wait_for(time - now);
    }
    /** The handle, for the bs_event_ functions (which take its address);
     *  still owned by this object. */
    native_handle_type native_handle() noexcept
    {
        return handle_;
    }

private:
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
        errno = 0;
        if (bs_bitevent_create(std::string(name).c_str(), &handle_) != 0)
            detail::throw_create_error("bs::event_group");
    }
    ~event_group()
    {
        bs_bitevent_destory(handle_);
    }
    event_group(const event_group &) = delete;
    event_group &operator=(const event_group &) = delete;

    /** Sets bits (OR) and wakes the waiters that the new word satisfies;
     *  returns the new word. */
    unsigned int set(unsigned int bits) noexcept
    {
        unsigned int word = 0;
        bs_bitevent_set(BITEVENT_OP_OR, &word, handle_, bits);
        return word;
    }
    /** Clears bits; returns the new word. */
    unsigned int clear(unsigned int bits) noexcept
    {
        unsigned int word = 0;
        bs_bitevent_set(BITEVENT_OP_AND, &word, handle_, ~bits);
        return word;
    }
    /** The word. */
    unsigned int bits() const noexcept
    {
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
        for (;;) {
            unsigned int found = 0;
            const int result = bs_bitevent_wait(flags, &found, handle_, mask, BITEVENT_WAIT_FOREVER);
            if (result == 0)
                return outcome(flags, mask, found);
            if (result != EINTR)
                return std::nullopt;
        }
    }

    CXosBitsetEvent *handle_ = nullptr;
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
        if (g_bs_timer_inited != 0)
            detail::throw_error(EBUSY, "bs::timer_service: the timer service already runs");
        bs_timer_global_init();
        if (g_bs_timer_inited == 0)
            detail::throw_error(EAGAIN, "bs::timer_service");
    }
    /** Stops the service (unless stop() did) and tears it down. Timers that
     *  are still running are freed with it: destroy every bs::timer first.
     *  Not from a timer callback. */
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
    void shut_down() noexcept
    {
        if (!owner_)
            return;
        stop();
        bs_timer_global_uninit();
        owner_ = false;
    }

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
 * timer callback takes, nor by a thread that a callback waits for. Destroy
 * timers before the timer_service they run on.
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
     * and 2^31 - 1 ms; the repeating modes need a positive interval (a
     * sub-millisecond one becomes 1 ms). Throws std::system_error:
     * invalid_argument for an interval out of range, no_such_device when the
     * timer service does not run, not_enough_memory when the timer cannot be
     * created; std::bad_alloc, or what the callable's copy or move throws,
     * when it cannot be stored.
     */
    template <
        class Rep, class Period, class F,
        class = std::enable_if_t<std::is_invocable_v<std::decay_t<F> &> && std::is_constructible_v<std::decay_t<F>, F>>>
    timer(std::chrono::duration<Rep, Period> interval, F &&callback, mode m = once)
    {
        const std::uint32_t ms = interval_ms(interval, m);
        if (g_bs_timer_inited == 0)
            detail::throw_error(ENODEV, "bs::timer: the timer service does not run");
        auto owned = std::make_unique<core_for<std::decay_t<F>>>(std::forward<F>(callback));
        owned->interval = ms;
        owned->kind = m;
        const _bsTimerParam_t param{ms, m == mode::periodic ? 1 : 0, owned.get(), on_expiry};
        if (bs_timer_create(&param, &owned->record) != 0)
            detail::throw_error(ENOMEM, "bs::timer");
        core_ = owned.release();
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
     *  false when it cannot run (the service is down or out of memory, or the
     *  timer is empty). */
    bool start() noexcept
    {
        if (core_ == nullptr || g_bs_timer_inited == 0)
            return false;
        detail::timer_lock lock;
        bs_timer_stop(core_->record);
        ++core_->starts;
        core_->next_due = bs_get_tick_count() + core_->interval;
        return arm(*core_, core_->interval);
    }
    /** Stops the timer; waits for its callback if that runs on the service
     *  thread. A stopped timer is left alone. */
    void stop() noexcept
    {
        if (core_ == nullptr || g_bs_timer_inited == 0)
            return;
        detail::timer_lock lock;
        bs_timer_stop(core_->record);
        core_->armed = false;
    }
    /** true from start() until stop(), or until a once timer's call. */
    bool running() const noexcept
    {
        if (core_ == nullptr || g_bs_timer_inited == 0)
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
    // What the service's callback reaches through its user data. It lives on
    // the heap so that moving the timer moves only a pointer, and so that a
    // timer destroyed inside its own callback can leave the freeing to the
    // end of that callback. Every field is guarded by the timer mutex.
    struct core {
        virtual ~core() = default;
        virtual void invoke() noexcept = 0;

        _bsTimerId_t *record = nullptr;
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

    template <class Rep, class Period>
    static std::uint32_t interval_ms(std::chrono::duration<Rep, Period> interval, mode m)
    {
        const std::uint64_t ms = detail::ceil_ms(interval, detail::kLongestWaitMs + 1);
        if (interval < interval.zero() || ms > detail::kLongestWaitMs || (ms == 0 && m != mode::once))
            detail::throw_error(EINVAL, "bs::timer: interval out of range");
        return static_cast<std::uint32_t>(ms);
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
            const _bsTimerParam_t param{ms, 0, &c, on_expiry};
            _bsTimerId_t *fresh = nullptr;
            if (bs_timer_create(&param, &fresh) != 0)
                return false;
            bs_timer_destory(c.record);
            c.record = fresh;
        }
        c.armed = bs_timer_run(c.record) == 0;
        return c.armed;
    }

    // Due ticks advance by the interval from the start, never from when a
    // call ran, so lateness does not add up; an overdue call is armed with 0.
    static void rearm_fixed_rate(core &c) noexcept
    {
        c.next_due += c.interval;
        const auto left = static_cast<std::int32_t>(c.next_due - bs_get_tick_count());
        arm(c, left > 0 ? static_cast<std::uint32_t>(left) : 0u);
    }

    static void on_expiry(_bsTimerId_t *, void *user_data)
    {
        core &c = *static_cast<core *>(user_data);
        detail::timer_lock lock;
        const std::uint32_t starts = c.starts;
        if (c.kind == mode::once)
            c.armed = false;
        c.in_callback = true;
        c.invoke();
        c.in_callback = false;
        if (c.orphaned) {
            bs_timer_destory(c.record);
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
    // freeing is left to on_expiry.
    void release() noexcept
    {
        core *c = std::exchange(core_, nullptr);
        if (c == nullptr)
            return;
        if (g_bs_timer_inited != 0) {
            detail::timer_lock lock;
            bs_timer_stop(c->record);
            c->armed = false;
            if (c->in_callback) {
                c->orphaned = true;
                return;
            }
            bs_timer_destory(c->record);
        }
        delete c;
    }

    core *core_ = nullptr;
};

/* ======================================================================
 * Memory resources
 * ====================================================================== */

/** Usage of an allocator, as BS_Allocator_Stat reports it. */
struct allocator_stats {
    std::size_t used;  /**< bytes in live blocks (arena kind; 0 for heap kind) */
    std::size_t waste; /**< arena bytes taken but not in live blocks */
};

/**
 * A std::pmr::memory_resource over an allocator of the library, which it
 * does not own. Blocks of any power-of-two alignment: beyond what the
 * allocator gives by itself (4 bytes in an arena, alignof(std::max_align_t)
 * from the heap), the block is allocated larger by the alignment and aligned
 * inside, with its offset kept in the 4 bytes in front. Deallocation goes
 * back through the allocator, so an arena counts the bytes as waste.
 * Allocation throws std::bad_alloc when the allocator has no room, as the
 * standard requires. Like the allocator, not locked: use an arena from one
 * thread at a time.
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
        char name[16] = {};
        BS_Allocator_Stat(allocator_, nullptr, nullptr, name);
        return name;
    }

protected:
    /** A block of bytes at alignment (a power of two); throws std::bad_alloc
     *  when the allocator has no room or the request exceeds 32 bits. */
    void *do_allocate(std::size_t bytes, std::size_t alignment) override
    {
        if (alignment == 0 || (alignment & (alignment - 1)) != 0 || !detail::fits_unsigned(bytes, alignment))
            throw std::bad_alloc();
        if (alignment <= natural_alignment_)
            return allocate_block(bytes);
        const auto block = reinterpret_cast<std::uintptr_t>(allocate_block(bytes + alignment));
        // block is at least 4-aligned, so the offset lies in [4, alignment].
        const std::uintptr_t aligned = (block + sizeof(std::uint32_t) + alignment - 1) & ~(alignment - 1);
        const auto offset = static_cast<std::uint32_t>(aligned - block);
        std::memcpy(reinterpret_cast<void *>(aligned - sizeof offset), &offset, sizeof offset);
        return reinterpret_cast<void *>(aligned);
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
    }
    /** Equal to another resource over the same allocator: either can free
     *  the other's blocks. */
    bool do_is_equal(const std::pmr::memory_resource &other) const noexcept override
    {
        const auto *same_kind = dynamic_cast<const allocator_resource *>(&other);
        return same_kind != nullptr && same_kind->allocator_ == allocator_;
    }

private:
    void *allocate_block(std::size_t bytes)
    {
        void *block = BS_Malloc(allocator_, static_cast<unsigned int>(bytes));
        if (block == nullptr)
            throw std::bad_alloc();
        return block;
    }

    BSAllocator *allocator_;
    std::size_t natural_alignment_;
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
    arena_resource(std::string_view name, std::size_t size) : allocator_resource(new_arena(name, size)) {}
    ~arena_resource() override
    {
        BS_Delete_Allocator(native_handle());
    }

private:
    static BSAllocator *new_arena(std::string_view name, std::size_t size)
    {
        if (size == 0 || !detail::fits_unsigned(size, 3))
            detail::throw_error(EINVAL, "bs::arena_resource: size out of range");
        // The library ends the process when it cannot map an arena. Mapping
        // the same length first turns the failures one can foresee (address
        // space or limits exhausted) into an exception instead.
        const std::size_t length = (size + 3) & ~std::size_t{3};
        void *trial = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (trial == MAP_FAILED)
            detail::throw_error(errno, "bs::arena_resource");
        munmap(trial, length);
        BSAllocator *arena = BS_New_Block_Allocator(std::string(name).c_str(), static_cast<unsigned int>(size));
        if (arena == nullptr)
            detail::throw_error(ENOMEM, "bs::arena_resource");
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
    explicit heap_resource(std::string_view name) : allocator_resource(new_heap(name)) {}
    /** Deletes the allocator; free every block beforehand. */
    ~heap_resource() override
    {
        BS_Delete_Allocator(native_handle());
    }

private:
    static BSAllocator *new_heap(std::string_view name)
    {
        BSAllocator *heap = BS_New_Normal_Allocator(std::string(name).c_str(), 0);
        if (heap == nullptr)
            detail::throw_error(ENOMEM, "bs::heap_resource");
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

#endif /* BASESVC_HPP */
