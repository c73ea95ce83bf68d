// SPDX-License-Identifier: MIT
// The status port's protocol, one connection at a time. A client sends lines;
// each line "status" gets one line back, and the connection stays open for
// more. An HTTP GET of /status (curl, a browser) gets the same line as a
// plain-text response once its header has arrived, and the connection is
// closed after it.
#ifndef DEVICE_APP_STATUS_REQUESTS_H
#define DEVICE_APP_STATUS_REQUESTS_H

#include <cstddef>
#include <functional>
#include <string>

namespace app
{

struct StatusConnection {
    static constexpr size_t kLineBytes = 512;

    int fd = -1;
    char input[kLineBytes];
    size_t input_length = 0;
    std::string output; // replies not yet sent
    bool http = false;
    bool http_wants_status = false;
    bool close_when_sent = false;
};

// Gives the status line, without a line break, for one request answered.
using StatusLine = std::function<std::string()>;

// Takes bytes received on the connection and appends the replies to its
// output.
void take_request_bytes(StatusConnection &connection, const char *bytes, size_t count, const StatusLine &status);

} // namespace app

#endif
