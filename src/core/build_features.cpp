// SPDX-License-Identifier: MIT
// The options the loaded library was built with, for an application that
// must know what the device's copy does rather than what its own header
// says: the same header serves builds with and without them.
#include "basesvc.h"

#include "sync/mutex_attr.h"

unsigned int bs_build_features(void)
{
    unsigned int features = 0;
    if (bs_internal::mutexes_inherit_priority())
        features |= BASESVC_FEATURE_PRIORITY_INHERITANCE;
    return features;
}
