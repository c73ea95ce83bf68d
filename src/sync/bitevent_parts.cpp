// SPDX-License-Identifier: MIT
// The one place that names the group's private members from outside the
// class: the definitions of the grants bitevent_parts.h declares.
#include "sync/bitevent_parts.h"

template struct bs_internal::bitevent_grant<bs_internal::bitevent_name_tag, &CXosBitsetEvent::name>;
template struct bs_internal::bitevent_grant<bs_internal::bitevent_mutex_tag, &CXosBitsetEvent::mutex>;
template struct bs_internal::bitevent_grant<bs_internal::bitevent_waiters_tag, &CXosBitsetEvent::waiters>;
template struct bs_internal::bitevent_grant<bs_internal::bitevent_free_pool_tag, &CXosBitsetEvent::free_pool>;
template struct bs_internal::bitevent_grant<bs_internal::bitevent_event_bits_tag, &CXosBitsetEvent::event_bits>;
