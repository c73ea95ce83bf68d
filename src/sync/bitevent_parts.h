// SPDX-License-Identifier: MIT
#ifndef BASESVC_SYNC_BITEVENT_PARTS_H
#define BASESVC_SYNC_BITEVENT_PARTS_H

#include <pthread.h>
#include <stdint.h>

#include "basesvc.h"

namespace bs_internal
{

// The members of a group, by reference. They are private in the public
// header, which keeps applications off them; the library's functions outside
// the class (and white-box tests, through the static build) reach them here.
struct bitevent_parts {
    char (&name)[16];
    pthread_mutex_t &mutex;
    bs_waiter_array &waiters;
    bs_waiter_array &free_pool;
    uint32_t &event_bits;
};

// An explicit instantiation may name private members, so each grant below
// hands a pointer to one member out through a friend function of its tag.
// The instantiations are defined once, in bitevent_parts.cpp; the extern
// declarations here let every user inline the friend functions, so that a
// member is reached at its fixed offset instead of through a call.
template <typename Tag, typename Tag::type Pointer> struct bitevent_grant {
    friend typename Tag::type member(Tag)
    {
        return Pointer;
    }
};

struct bitevent_name_tag {
    using type = char (CXosBitsetEvent::*)[16];
    friend type member(bitevent_name_tag);
};
struct bitevent_mutex_tag {
    using type = pthread_mutex_t CXosBitsetEvent::*;
    friend type member(bitevent_mutex_tag);
};
struct bitevent_waiters_tag {
    using type = bs_waiter_array CXosBitsetEvent::*;
    friend type member(bitevent_waiters_tag);
};
struct bitevent_free_pool_tag {
    using type = bs_waiter_array CXosBitsetEvent::*;
    friend type member(bitevent_free_pool_tag);
};
struct bitevent_event_bits_tag {
    using type = uint32_t CXosBitsetEvent::*;
    friend type member(bitevent_event_bits_tag);
};

extern template struct bitevent_grant<bitevent_name_tag, &CXosBitsetEvent::name>;
extern template struct bitevent_grant<bitevent_mutex_tag, &CXosBitsetEvent::mutex>;
extern template struct bitevent_grant<bitevent_waiters_tag, &CXosBitsetEvent::waiters>;
extern template struct bitevent_grant<bitevent_free_pool_tag, &CXosBitsetEvent::free_pool>;
extern template struct bitevent_grant<bitevent_event_bits_tag, &CXosBitsetEvent::event_bits>;

inline bitevent_parts bitevent_parts_of(CXosBitsetEvent &group)
{
    return {group.*member(bitevent_name_tag{}), group.*member(bitevent_mutex_tag{}),
            group.*member(bitevent_waiters_tag{}), group.*member(bitevent_free_pool_tag{}),
            group.*member(bitevent_event_bits_tag{})};
}

} // namespace bs_internal

#endif // BASESVC_SYNC_BITEVENT_PARTS_H
