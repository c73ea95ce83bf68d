// SPDX-License-Identifier: MIT
// The status port: a TCP listener on 127.0.0.1 and one select loop on the
// main thread that serves any number of clients, each through the
// bs_socket_ wrappers. Signals that interrupt select are taken, not treated
// as failures; replies are sent with MSG_NOSIGNAL, so a client that has gone
// costs its connection, not the process.
#ifndef DEVICE_APP_STATUS_SERVER_H
#define DEVICE_APP_STATUS_SERVER_H

#include <atomic>
#include <cstdint>
#include <string>

#include "app.h"
#include "status_requests.h"

namespace app
{

// The status line, built fresh for each request.
struct StatusSource {
    const Settings *settings;
    const Counters *counters;
    uint32_t started_tick;
    std::string line(unsigned requests) const;
};

struct StatusServer {
    // Connections served at once; more wait in the listen queue until one
    // ends. select cannot watch descriptors beyond FD_SETSIZE.
    static constexpr int kMaxClients = 256;

    int listener = -1;
    uint16_t port = 0; // host byte order
    StatusConnection clients[kMaxClients];
    unsigned requests = 0;
    unsigned interrupted_selects = 0;
};

// Listens on 127.0.0.1:port (0: any free port, then stored in server.port).
bool open_status_server(StatusServer &server, int port);
// Serves until a stop is requested or, when run_ms is not 0, run_ms have
// passed, and then on while hold is set, so that a client the program itself
// runs gets its answer. False on a failure that ends the service.
bool serve_status(StatusServer &server, const StatusSource &source, uint32_t run_ms, const std::atomic<bool> &hold);
// Closes every connection and the listener.
void close_status_server(StatusServer &server);

} // namespace app

#endif
