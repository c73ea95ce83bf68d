// A group's mutex is the innermost lock of the library: see docs/design.md.
#include <cerrno>
#include <cstring>

#include "basesvc.h"
#include "sync/bitevent_word.h"
#include "sync/deadline.h"
#include "sync/waiter.h"
#include "sync/waiter_array.h"

using bs_internal::bitevent_apply;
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

// On success stores the satisfied mask bits and applies clear-on-success.
bool claim_if_met(uint32_t &word, unsigned int flags, unsigned int mask, unsigned int *out)
{
    if (!bitevent_condition_holds(flags, mask, word))
        return false;
    *out = word & mask;
    if ((flags & BITEVENT_WAIT_CLEAR) != 0)
        word &= ~mask;
    return true;
}

// Puts a record for this wait at the end of waiters: the last one freed, or a
// new one. Both arrays always have room for every record the group owns, so
// growing them happens here, before a record exists, and moving a record back
// to the pool later cannot fail. Null when memory runs out.
xos_bit_event *enqueue_waiter(bs_waiter_array &waiters, bs_waiter_array &pool, unsigned int flags, unsigned int mask)
{
    xos_bit_event *record = nullptr;
    if (pool.count > 0) {
        record = bs_internal::waiter_array_pop_back(pool);
        record->flags = flags;
        record->mask = mask;
    } else {
        const uint32_t records = waiters.count + 1;
        if (!bs_internal::waiter_array_reserve(waiters, records) || !bs_internal::waiter_array_reserve(pool, records))
            return nullptr;
        record = bs_internal::waiter_create(flags, mask);
        if (record == nullptr)
            return nullptr;
    }
    bs_internal::waiter_array_append(waiters, record);
    return record;
}

// Sets may have posted the record more than once, or after its wait gave up;
// those posts are taken back before the record can serve another wait.
void retire_waiter(bs_waiter_array &waiters, bs_waiter_array &pool, xos_bit_event *record)
{
    bs_internal::waiter_array_remove(waiters, record);
    bs_internal::waiter_drain(record);
    bs_internal::waiter_array_append(pool, record);
}

// 0 when posted, BITEVENT_ERR_TIMEOUT at the deadline, else the error number.
// An interrupted wait is not resumed: the caller's re-test decides.
int block_on(xos_bit_event *record, unsigned int flags, unsigned int timeout_ms)
{
    int failure = 0;
    if ((flags & BITEVENT_WAIT_TIMED) == 0 || timeout_ms == BITEVENT_WAIT_FOREVER) {
        failure = sem_wait(&record->sem) == 0 ? 0 : errno;
    } else {
        const timespec deadline = bs_internal::monotonic_deadline_after_ms(timeout_ms);
        failure = bs_internal::sem_wait_until(&record->sem, deadline);
    }
    return failure == ETIMEDOUT ? BITEVENT_ERR_TIMEOUT : failure;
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

} // namespace

CXosBitsetEvent::CXosBitsetEvent()
    : name{}, reserved(0), mutex(), waiters{nullptr, 0, 0}, free_pool{nullptr, 0, 0}, event_bits(0)
{
    pthread_mutex_init(&mutex, nullptr);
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

int CXosBitsetEvent::set_event(unsigned int op, unsigned int mask, unsigned int *out)
{
    pthread_mutex_lock(&mutex);
    event_bits = bitevent_apply(op, event_bits, mask);
    bool posted = false;
    // Waiters stay queued until their threads run, so a waiter posted by an
    // earlier set is posted again; its record is drained when it leaves.
    for (uint32_t i = 0; i < waiters.count; ++i) {
        xos_bit_event *record = waiters.items[i];
        if (!bitevent_condition_holds(record->flags, record->mask, event_bits))
            continue;
        trace_designated(this, "[NitSet] %x [post]\n", mask);
        sem_post(&record->sem);
        posted = true;
        // A clearing waiter may take the bits that later waiters want, so
        // they are left for the next set.
        if ((record->flags & BITEVENT_WAIT_CLEAR) != 0)
            break;
    }
    if (!posted)
        trace_designated(this, "[NitSet] %x\n", mask);
    if (out != nullptr)
        *out = event_bits;
    pthread_mutex_unlock(&mutex);
    return 0;
}

int CXosBitsetEvent::wait_event(unsigned int flags, unsigned int mask, unsigned int *out, unsigned int timeout_ms)
{
    pthread_mutex_lock(&mutex);
    *out = 0;
    if (claim_if_met(event_bits, flags, mask, out)) {
        trace_designated(this, "[NitWait] %x -directly\n", mask);
        pthread_mutex_unlock(&mutex);
        return 0;
    }
    xos_bit_event *record = enqueue_waiter(waiters, free_pool, flags, mask);
    pthread_mutex_unlock(&mutex);
    if (record == nullptr)
        return ENOMEM;

    trace_designated(this, "[NitWait] %x -start\n", mask);
    const int result = block_on(record, flags, timeout_ms);
    trace_designated(this, "[NitWait] %x -end\n", mask);

    pthread_mutex_lock(&mutex);
    retire_waiter(waiters, free_pool, record);
    // Bits that arrived after the deadline but before this point still count.
    if (claim_if_met(event_bits, flags, mask, out)) {
        trace_designated(this, "[NitWait] %x -wait hit\n", mask);
        pthread_mutex_unlock(&mutex);
        return 0;
    }
    trace_designated(this, "[NitWait] %x -failure\n", mask);
    pthread_mutex_unlock(&mutex);
    return result;
}

unsigned int CXosBitsetEvent::get_event_bits()
{
    pthread_mutex_lock(&mutex);
    const unsigned int word = event_bits;
    pthread_mutex_unlock(&mutex);
    return word;
}

int CXosBitsetEvent::close()
{
    pthread_mutex_lock(&mutex);
    release_records(waiters);
    release_records(free_pool);
    pthread_mutex_unlock(&mutex);
    return 0;
}
