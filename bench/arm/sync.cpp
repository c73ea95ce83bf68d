// SPDX-License-Identifier: MIT
// The synchronisation primitives on ARM, uncontended, beside what an
// application would write instead: an event-flag group's set + wait of bits
// already set, with clear-on-success, against a mutex and a condition
// variable doing the same job; bs_mutex_lock + bs_mutex_unlock against the
// same-shape wrapper floor and the raw pthread calls, every side on the same
// recursive mutex made by bs_mutex_create.
#include <pthread.h>

#include "basesvc.h"
#include "figure.h"
#include "floor.h"

namespace
{

constexpr unsigned int kBit = 0x10;
constexpr long kIterations = 1000;

void count_event_group()
{
    CXosBitsetEvent *group = nullptr;
    if (bs_bitevent_create("counted", &group) != 0)
        return;
    auto set_then_take = [group](long) {
        unsigned int received = 0;
        bs_bitevent_set(BITEVENT_OP_OR, nullptr, group, kBit);
        bs_bitevent_wait(BITEVENT_WAIT_CLEAR, &received, group, kBit, BITEVENT_WAIT_FOREVER);
    };
    arm_count::per_call("event-flag set + wait, bits set, clear-on-success", kIterations, set_then_take);
    bs_bitevent_destory(group);
}

// The least an application writes for the same job: a word under a mutex,
// a broadcast when bits are set, a wait until all the wanted bits are there
// and their removal.
struct FlagWord {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
    unsigned int bits = 0;
};

__attribute__((noinline)) void flag_set(FlagWord *word, unsigned int mask)
{
    pthread_mutex_lock(&word->mutex);
    word->bits |= mask;
    pthread_cond_broadcast(&word->changed);
    pthread_mutex_unlock(&word->mutex);
}

__attribute__((noinline)) unsigned int flag_take_all(FlagWord *word, unsigned int mask)
{
    pthread_mutex_lock(&word->mutex);
    while ((word->bits & mask) != mask)
        pthread_cond_wait(&word->changed, &word->mutex);
    word->bits &= ~mask;
    pthread_mutex_unlock(&word->mutex);
    return mask;
}

void count_flag_word()
{
    static FlagWord word;
    FlagWord *const w = arm_count::opaque(&word);
    auto set_then_take = [w](long) {
        flag_set(w, kBit);
        flag_take_all(w, kBit);
    };
    arm_count::per_call("mutex + condition variable set + wait", kIterations, set_then_take);
}

template <typename Lock, typename Unlock> void count_lock(const char *name, Lock lock, Unlock unlock)
{
    bs_mutex_t mutex = nullptr;
    if (bs_mutex_create("counted", &mutex) != 0)
        return;
    mutex = arm_count::opaque(mutex);
    auto lock_unlock = [&](long) {
        lock(mutex);
        unlock(mutex);
    };
    arm_count::per_call(name, kIterations, lock_unlock);
    bs_mutex_destroy(mutex);
}

void count_locks()
{
    count_lock("bs_mutex_lock + bs_mutex_unlock", bs_mutex_lock, bs_mutex_unlock);
    count_lock("floor mutex lock + unlock", floor_mutex_lock, floor_mutex_unlock);
    count_lock("pthread_mutex_lock + unlock", pthread_mutex_lock, pthread_mutex_unlock);
}

} // namespace

int main()
{
    count_event_group();
    count_flag_word();
    count_locks();
    return 0;
}
