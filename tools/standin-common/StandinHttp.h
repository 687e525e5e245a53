#pragma once

// What the stand-in peers (the engine helper, the sign-in service) do alike on the wire: JSON text
// written by hand, and a listening socket on loopback only.

#include <httplib.h>

#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace cvl::standin {

// `text` as the inside of a JSON string: quotes, backslashes and control characters escaped, every
// other byte as it is.
inline std::string jsonEscaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (const unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                out += buffer;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

// Binds `server` to 127.0.0.1:`port`, or to a free port there when `port` is 0. The port bound, or
// 0 when the socket could not be had.
//
// The socket is the port's only one: no SO_REUSEPORT (the library's default), which would let any
// program of the same user bind the same port afterwards and take a share of the connections,
// credentials included. SO_REUSEADDR only lets a restart bind while old connections of an earlier
// run are still in TIME_WAIT; on Linux it never lets a second socket listen beside this one.
inline int bindLoopback(httplib::Server& server, int port)
{
    server.set_socket_options([](socket_t socket) {
        int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    if (port == 0) {
        return std::max(server.bind_to_any_port("127.0.0.1"), 0);
    }
    return server.bind_to_port("127.0.0.1", port) ? port : 0;
}

} // namespace cvl::standin
