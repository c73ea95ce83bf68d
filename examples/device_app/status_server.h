// Answers one status request over a loopback TCP connection, with a client
// on a thread of its own; everything goes through the bs_socket_ wrappers.
#ifndef DEVICE_APP_STATUS_SERVER_H
#define DEVICE_APP_STATUS_SERVER_H

#include "app.h"

namespace app
{

// Serves one request with reply; the client's view of the exchange is
// printed. False when any step fails or a wait exceeds its bound.
bool serve_one_status_request(CXosBitsetEvent *group, const char *reply);

} // namespace app

#endif
