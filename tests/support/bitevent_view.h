// SPDX-License-Identifier: MIT
#ifndef BASESVC_TESTS_SUPPORT_BITEVENT_VIEW_H
#define BASESVC_TESTS_SUPPORT_BITEVENT_VIEW_H

#include <stdint.h>
#include <vector>

#include "basesvc.h"
#include "sync/bitevent_parts.h"
#include "sync/waiter.h"

namespace bs_test
{

// Read-only view of a group's record bookkeeping, taken under its mutex, for
// white-box tests that must know when a thread has started to wait.
struct bitevent_view {
    static uint32_t waiting(CXosBitsetEvent &group)
    {
        return count_locked(group, [](const bs_internal::bitevent_parts &parts) { return parts.waiters.count; });
    }

    // All 16 bytes: the kept characters, then zeros.
    static const char *name(const CXosBitsetEvent &group)
    {
        return bs_internal::bitevent_parts_of(const_cast<CXosBitsetEvent &>(group)).name;
    }

    static uint32_t pooled(CXosBitsetEvent &group)
    {
        return count_locked(group, [](const bs_internal::bitevent_parts &parts) { return parts.free_pool.count; });
    }

    struct queued_wait {
        uint32_t flags;
        uint32_t mask;
    };
    struct snapshot {
        uint32_t word;
        std::vector<queued_wait> queued; // in arrival order
    };

    // The word and every queued wait, as one instant under the mutex saw them.
    static snapshot queued(CXosBitsetEvent &group)
    {
        const bs_internal::bitevent_parts parts = bs_internal::bitevent_parts_of(group);
        snapshot seen{0, {}};
        pthread_mutex_lock(&parts.mutex);
        // Waits whose bits are there claim them without the mutex.
        seen.word = __atomic_load_n(&parts.event_bits, __ATOMIC_ACQUIRE);
        for (uint32_t i = 0; i < parts.waiters.count; ++i)
            seen.queued.push_back({parts.waiters.items[i]->flags, parts.waiters.items[i]->mask});
        pthread_mutex_unlock(&parts.mutex);
        return seen;
    }

private:
    template <typename Read> static uint32_t count_locked(CXosBitsetEvent &group, Read read)
    {
        const bs_internal::bitevent_parts parts = bs_internal::bitevent_parts_of(group);
        pthread_mutex_lock(&parts.mutex);
        const uint32_t count = read(parts);
        pthread_mutex_unlock(&parts.mutex);
        return count;
    }
};

} // namespace bs_test

#endif // BASESVC_TESTS_SUPPORT_BITEVENT_VIEW_H
