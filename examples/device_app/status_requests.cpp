// SPDX-License-Identifier: MIT
#include "status_requests.h"

namespace app
{

namespace
{

void answer_http(StatusConnection &connection, const StatusLine &status)
{
    // The final line break is part of the body, so Content-Length counts it: "not found\n" gives
    // 10.
    const std::string body = connection.http_wants_status ? status() + "\n" : "not found\n";
    connection.output += std::string(connection.http_wants_status ? "HTTP/1.0 200 OK" : "HTTP/1.0 404 Not Found") +
                         "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
                         "\r\nConnection: close\r\n\r\n" + body;
    connection.close_when_sent = true;
}

// One line, without its line break.
void take_line(StatusConnection &connection, std::string line, const StatusLine &status)
{
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (connection.http) {
        // The header ends with an empty line; only then may the response go,
        // or closing with unread header bytes would reset the connection.
        if (line.empty())
            answer_http(connection, status);
        return;
    }
    if (line.compare(0, 4, "GET ") == 0) {
        connection.http = true;
        // In "GET /status HTTP/1.1" the second space is at index 11, so 11 - 4 = 7 characters are
        // taken: "/status". Without a second space the count becomes huge and substr stops at the
        // end of the line.
        const std::string path = line.substr(4, line.find(' ', 4) - 4);
        connection.http_wants_status = path == "/status" || path == "/";
        return;
    }
    if (line.empty())
        return;
    connection.output += line == "status" ? status() + "\n" : "unknown request: send \"status\"\n";
}

} // namespace

void take_request_bytes(StatusConnection &connection, const char *bytes, size_t count, const StatusLine &status)
{
    // Once a reply is marked as the last, the remaining bytes are dropped. A line may arrive over
    // several calls; its beginning waits in connection.input.
    for (size_t i = 0; i < count && !connection.close_when_sent; ++i) {
        if (bytes[i] == '\n') {
            take_line(connection, std::string(connection.input, connection.input_length), status);
            connection.input_length = 0;
        } else if (connection.input_length == sizeof connection.input) {
            // The line break is tested first, so a line of exactly 512 bytes is still accepted;
            // the 513th byte without one ends the connection.
            connection.output += "request too long\n";
            connection.close_when_sent = true;
        } else {
            connection.input[connection.input_length++] = bytes[i];
        }
    }
}

} // namespace app
