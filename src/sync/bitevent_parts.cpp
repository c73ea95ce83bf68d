// SPDX-License-Identifier: MIT
#include "sync/bitevent_parts.h"

namespace
{
// An explicit instantiation may name private members, so each one below hands
// a pointer to one member out through a friend function of its tag. This is
// the one place that knows the members by name from outside the class.
template <typename Tag, typename Tag::type Pointer> struct grant {
    friend typename Tag::type member(Tag)
    {
        return Pointer;
    }
};

struct name_tag {
    using type = char (CXosBitsetEvent::*)[16];
    friend type member(name_tag);
};
struct mutex_tag {
    using type = pthread_mutex_t CXosBitsetEvent::*;
    friend type member(mutex_tag);
};
struct waiters_tag {
    using type = bs_waiter_array CXosBitsetEvent::*;
    friend type member(waiters_tag);
};
struct free_pool_tag {
    using type = bs_waiter_array CXosBitsetEvent::*;
    friend type member(free_pool_tag);
};
struct event_bits_tag {
    using type = uint32_t CXosBitsetEvent::*;
    friend type member(event_bits_tag);
};

template struct grant<name_tag, &CXosBitsetEvent::name>;
template struct grant<mutex_tag, &CXosBitsetEvent::mutex>;
template struct grant<waiters_tag, &CXosBitsetEvent::waiters>;
template struct grant<free_pool_tag, &CXosBitsetEvent::free_pool>;
template struct grant<event_bits_tag, &CXosBitsetEvent::event_bits>;
} // namespace

bs_internal::bitevent_parts bs_internal::bitevent_parts_of(CXosBitsetEvent &group)
{
    return {group.*member(name_tag{}), group.*member(mutex_tag{}), group.*member(waiters_tag{}),
            group.*member(free_pool_tag{}), group.*member(event_bits_tag{})};
}
