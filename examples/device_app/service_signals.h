// SPDX-License-Identifier: MIT
// SIGTERM and SIGINT ask the service to stop, SIGUSR1 to print its status.
// The handlers only set a flag and write one byte to a pipe that the status
// server's select watches, so a signal that arrives just before select is not
// missed, and one that interrupts it is taken as soon as select returns.
#ifndef DEVICE_APP_SERVICE_SIGNALS_H
#define DEVICE_APP_SERVICE_SIGNALS_H

namespace app
{

// Blocks the three signals in the calling thread and in every thread it
// starts afterwards, so that only the main thread takes them once it
// unblocks them with accept_service_signals.
void block_service_signals();
// Installs the handlers (without SA_RESTART, so select returns EINTR) and
// unblocks the signals in the calling thread. False if the pipe or a handler
// cannot be set up.
bool accept_service_signals();
// The pipe's read end, readable once a signal has come.
int service_signal_fd();
// Empties the pipe.
void drain_service_signals();
bool stop_requested();
// True once per SIGUSR1 (several that come together count once).
bool take_status_request();

} // namespace app

#endif
