// SPDX-License-Identifier: MIT
// A group's mutex is the innermost lock of the library: see docs/design.md.
#include <cerrno>
#include <cstring>

#include "basesvc.h"
#include "sync/bitevent_parts.h"
#include "sync/bitevent_ops.h"
#include "sync/deadline.h"
#include "sync/mutex_attr.h"
#include "sync/waiter.h"
#include "sync/waiter_array.h"

using bs_internal::bitevent_condition_holds;

namespace
{

// Only the group the application designated prints; every other group is
// silent. The designation is read without a lock, as a hint.
void trace_designated(const CXosBitsetEvent *group, const char *format, unsigned int mask)
{
    if (group == gg_nit_event_hand)
        _bssvc_trace(format, mask);
}

// The event word changes only in atomic steps: sets and queued waits change
// it under the group's mutex, and a wait whose bits are there on entry claims
// them without it (docs/design.md).
uint32_t load_word(const uint32_t &word)
{
    return __atomic_load_n(&word, __ATOMIC_ACQUIRE);
}

// On success stores the satisfied mask bits and applies clear-on-success, in
// one atomic step on the word.
bool claim_if_met(uint32_t &word, unsigned int flags, unsigned int mask, unsigned int *out)
{
    uint32_t seen = load_word(word);
    do {
        if (!bitevent_condition_holds(flags, mask, seen))
            return false;
    } while ((flags & BITEVENT_WAIT_CLEAR) != 0 &&
             !__atomic_compare_exchange_n(&word, &seen, seen & ~mask, true, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE));
    *out = seen & mask;
    return true;
}

// Posts, in arrival order, every queued waiter that word satisfies once the
// clearing waiters posted ahead of it have taken their mask bits; announce
// runs before each post. True when it posted any. Stopping at a clearing
// waiter instead would leave a later waiter blocked on bits that stay set.
//
// The invariant this keeps, with the rescans in wait_under_mutex and
// abandon_wait: whenever the group is quiet (no thread inside a set or a
// wait under the mutex, every posted waiter has re-tested), no queued
// waiter's condition holds on the word. Only sets add bits, and each scans.
// A waiter passed over here is owed its bits by a clearing waiter ahead;
// that one either takes them, or fails its re-test because the word changed
// before it re-took the mutex (a clearing wait satisfied on entry, with or
// without the mutex, a waiter whose timeout ended), or is cancelled while
// it blocks. The failure and the cancellation rescan, so nobody is left
// owed bits that stay set (the argument in full: docs/design.md). Waiters stay queued until their threads run, so
// a waiter posted before is posted again; its record is drained when it
// leaves.
template <typename Announce>
bool post_satisfied_waiters(const bs_waiter_array &waiters, uint32_t word, Announce announce)
{
    bool posted = false;
    uint32_t left = word;
    for (uint32_t i = 0; i < waiters.count; ++i) {
        xos_bit_event *record = waiters.items[i];
        if (!bitevent_condition_holds(record->flags, record->mask, left))
            continue;
        announce();
        sem_post(&record->sem);
        posted = true;
        if ((record->flags & BITEVENT_WAIT_CLEAR) != 0)
            left &= ~record->mask;
    }
    return posted;
}

// Puts a record for this wait at the end of waiters: the last one freed, or a
// new one. Both arrays always have room for every record the group owns, so
// growing them happens here, before a record exists, and moving a record back
// to the pool later cannot fail. 0, or the error number (ENOMEM, or why the
// new record's semaphore could not be initialised) with nothing changed.
int enqueue_waiter(bs_waiter_array &waiters, bs_waiter_array &pool, unsigned int flags, unsigned int mask,
                   xos_bit_event *&record)
{
    if (pool.count > 0) {
        record = bs_internal::waiter_array_pop_back(pool);
        record->flags = flags;
        record->mask = mask;
    } else {
        const uint32_t records = waiters.count + 1;
        if (!bs_internal::waiter_array_reserve(waiters, records) || !bs_internal::waiter_array_reserve(pool, records))
            return ENOMEM;
        const int failure = bs_internal::waiter_create(flags, mask, record);
        if (failure != 0)
            return failure;
    }
    bs_internal::waiter_array_append(waiters, record);
    return 0;
}

// Sets may have posted the record more than once, or after its wait gave up;
// those posts are taken back before the record can serve another wait.
void retire_waiter(bs_waiter_array &waiters, bs_waiter_array &pool, xos_bit_event *record)
{
    bs_internal::waiter_array_remove(waiters, record);
    bs_internal::waiter_drain(record);
    bs_internal::waiter_array_append(pool, record);
}

// When a blocked wait gives up, from what its entry point was given: a
// timeout in milliseconds, which counts only with BITEVENT_WAIT_TIMED and not
// at all when it is BITEVENT_WAIT_FOREVER, and runs from when the wait starts
// to block (the clock is read only then); or an absolute instant, none when
// null.
bool has_deadline(unsigned int flags, unsigned int timeout_ms)
{
    return (flags & BITEVENT_WAIT_TIMED) != 0 && timeout_ms != BITEVENT_WAIT_FOREVER;
}

bool has_deadline(unsigned int flags, const timespec *instant)
{
    (void)flags;
    return instant != nullptr;
}

timespec deadline_of(unsigned int timeout_ms)
{
    return bs_internal::monotonic_deadline_after_ms(timeout_ms);
}

timespec deadline_of(const timespec *instant)
{
    return *instant;
}

// 0 when posted, BITEVENT_ERR_TIMEOUT at the deadline, else the error number.
// An interrupted wait is not resumed: the caller's re-test decides.
template <typename Limit> int block_on(xos_bit_event *record, unsigned int flags, Limit limit)
{
    int failure = 0;
    if (!has_deadline(flags, limit))
        failure = sem_wait(&record->sem) == 0 ? 0 : errno;
    else
        failure = bs_internal::sem_wait_until(&record->sem, deadline_of(limit));
    return failure == ETIMEDOUT ? BITEVENT_ERR_TIMEOUT : failure;
}

// A thread cancelled while it blocks leaves the group as a wait that gave up
// does: its record retired, and the waiters a set passed over for a clearing
// wait rescanned. Otherwise its record stays queued, and a set goes on as if
// it still waited, holding back the waiters behind it.
struct blocked_wait {
    const bs_internal::bitevent_parts &parts;
    xos_bit_event *record;
    unsigned int flags;
};

void abandon_wait(void *arg)
{
    const blocked_wait &wait = *static_cast<const blocked_wait *>(arg);
    pthread_mutex_lock(&wait.parts.mutex);
    retire_waiter(wait.parts.waiters, wait.parts.free_pool, wait.record);
    if ((wait.flags & BITEVENT_WAIT_CLEAR) != 0)
        post_satisfied_waiters(wait.parts.waiters, load_word(wait.parts.event_bits), [] {});
    pthread_mutex_unlock(&wait.parts.mutex);
}

// block_on with abandon_wait as its cancellation cleanup; out of line, so
// that only the blocking path pays for the handler's registration.
template <typename Limit> __attribute__((noinline)) int block_cancellably(blocked_wait wait, Limit limit)
{
    int result = 0;
    pthread_cleanup_push(abandon_wait, &wait);
    result = block_on(wait.record, wait.flags, limit);
    pthread_cleanup_pop(0);
    return result;
}

// Entries are nulled, not removed, so both arrays keep their length.
void release_records(bs_waiter_array &array)
{
    for (uint32_t i = 0; i < array.count; ++i) {
        if (array.items[i] != nullptr)
            bs_internal::waiter_destroy(array.items[i]);
        array.items[i] = nullptr;
    }
}

// A wait under the group's mutex: claims the bits if they are there, else
// queues, blocks and re-tests. Out of line, and with the arguments of the
// wait's entry point in their order, so that a wait that claims without the
// mutex needs no stack frame and reaches this one in a jump.
template <typename Limit>
__attribute__((noinline)) int wait_under_mutex(unsigned int flags, unsigned int *out, CXosBitsetEvent &group,
                                               unsigned int mask, Limit limit)
{
    const bs_internal::bitevent_parts parts = bs_internal::bitevent_parts_of(group);
    pthread_mutex_lock(&parts.mutex);
    if (claim_if_met(parts.event_bits, flags, mask, out)) {
        trace_designated(&group, "[NitWait] %x -directly\n", mask);
        pthread_mutex_unlock(&parts.mutex);
        return 0;
    }
    *out = 0;
    xos_bit_event *record = nullptr;
    const int refused = enqueue_waiter(parts.waiters, parts.free_pool, flags, mask, record);
    pthread_mutex_unlock(&parts.mutex);
    if (refused != 0)
        return refused;

    trace_designated(&group, "[NitWait] %x -start\n", mask);
    const int result = block_cancellably(blocked_wait{parts, record, flags}, limit);
    trace_designated(&group, "[NitWait] %x -end\n", mask);

    pthread_mutex_lock(&parts.mutex);
    retire_waiter(parts.waiters, parts.free_pool, record);
    // Bits that arrived after the deadline but before this point still count.
    if (claim_if_met(parts.event_bits, flags, mask, out)) {
        trace_designated(&group, "[NitWait] %x -wait hit\n", mask);
        pthread_mutex_unlock(&parts.mutex);
        return 0;
    }
    // A set may have passed over later waiters for the bits this one was to
    // clear. The rescan posts them silently: the trace shows the calls made.
    if ((flags & BITEVENT_WAIT_CLEAR) != 0)
        post_satisfied_waiters(parts.waiters, load_word(parts.event_bits), [] {});
    trace_designated(&group, "[NitWait] %x -failure\n", mask);
    pthread_mutex_unlock(&parts.mutex);
    return result;
}

// Inline in both waits: a wait whose bits are there on entry claims them
// without the mutex. The designated group's waits take it all the same, so
// that its trace lines come in the order its sets and waits took effect.
template <typename Limit>
inline int wait_for_bits(unsigned int flags, unsigned int *out, CXosBitsetEvent &group, unsigned int mask, Limit limit)
{
    if (&group != gg_nit_event_hand && claim_if_met(bs_internal::bitevent_parts_of(group).event_bits, flags, mask, out))
        return 0;
    return wait_under_mutex(flags, out, group, mask, limit);
}

// The posts of a set that found waiters queued, with their trace lines; true
// when it posted any. Out of line, so that a set with none keeps few
// registers.
__attribute__((noinline)) bool post_after_set(CXosBitsetEvent &group, const bs_waiter_array &waiters, uint32_t word,
                                              unsigned int mask)
{
    return post_satisfied_waiters(waiters, word,
                                  [&group, mask] { trace_designated(&group, "[NitSet] %x [post]\n", mask); });
}

} // namespace

CXosBitsetEvent::CXosBitsetEvent() : name{}, mutex(), waiters{nullptr, 0, 0}, free_pool{nullptr, 0, 0}, event_bits(0)
{
    // Set here rather than in the list above: nothing else in the library
    // reads or writes the field, and it stays 0 for the group's life.
    reserved = 0;
    // A constructor cannot report; should this init fail, the mutex stays as
    // value-initialised above, all zero bytes, which is the default mutex's
    // static initialiser on glibc: the group still excludes.
    (void)bs_internal::init_mutex(&mutex, false);
}

CXosBitsetEvent::CXosBitsetEvent(const char *name) : CXosBitsetEvent()
{
    strncpy(this->name, name, sizeof this->name - 1);
}

CXosBitsetEvent::~CXosBitsetEvent()
{
    close();
    pthread_mutex_destroy(&mutex);
    bs_internal::waiter_array_release(free_pool);
    bs_internal::waiter_array_release(waiters);
}

int bs_internal::bitevent_set(unsigned int op, unsigned int *out, CXosBitsetEvent &group, unsigned int mask)
{
    const bitevent_parts parts = bitevent_parts_of(group);
    pthread_mutex_lock(&parts.mutex);
    // Waits that claim without the mutex may change the word between the
    // read and the write.
    uint32_t seen = load_word(parts.event_bits);
    uint32_t word = 0;
    do {
        word = bitevent_apply(op, seen, mask);
    } while (!__atomic_compare_exchange_n(&parts.event_bits, &seen, word, true, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE));
    if (parts.waiters.count == 0 || !post_after_set(group, parts.waiters, word, mask))
        trace_designated(&group, "[NitSet] %x\n", mask);
    if (out != nullptr)
        *out = word;
    pthread_mutex_unlock(&parts.mutex);
    return 0;
}

int bs_internal::bitevent_wait(unsigned int flags, unsigned int *out, CXosBitsetEvent &group, unsigned int mask,
                               unsigned int timeout_ms)
{
    return wait_for_bits(flags, out, group, mask, timeout_ms);
}

int bs_internal::bitevent_wait_until(CXosBitsetEvent &group, unsigned int flags, unsigned int mask, unsigned int *out,
                                     const timespec *deadline)
{
    return wait_for_bits(flags, out, group, mask, deadline);
}

int CXosBitsetEvent::set_event(unsigned int op, unsigned int mask, unsigned int *out)
{
    return bs_internal::bitevent_set(op, out, *this, mask);
}

int CXosBitsetEvent::wait_event(unsigned int flags, unsigned int mask, unsigned int *out, unsigned int timeout_ms)
{
    return bs_internal::bitevent_wait(flags, out, *this, mask, timeout_ms);
}

unsigned int CXosBitsetEvent::get_event_bits()
{
    return load_word(event_bits);
}

int CXosBitsetEvent::close()
{
    pthread_mutex_lock(&mutex);
    release_records(waiters);
    release_records(free_pool);
    pthread_mutex_unlock(&mutex);
    return 0;
}
