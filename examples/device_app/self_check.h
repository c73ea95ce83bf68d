// SPDX-License-Identifier: MIT
// A client on a thread of its own that asks the status port for the status
// once, as a start-up check that the port answers, and prints the reply.
#ifndef DEVICE_APP_SELF_CHECK_H
#define DEVICE_APP_SELF_CHECK_H

#include <atomic>
#include <cstdint>

#include "app.h"

namespace app
{

struct SelfCheck {
    CXosBitsetEvent *group; // kClientDone is set there when the check ends
    uint16_t port;          // host byte order
    char reply[256];
    bool ok;
    std::atomic<bool> running;
};

// Starts the check; false if its thread cannot be started.
bool start_self_check(SelfCheck &check);
// Waits for the check to end; true when it got a reply.
bool finish_self_check(SelfCheck &check, unsigned timeout_ms);

} // namespace app

#endif
