#pragma once

// What the stand-in peers (the engine helper, the sign-in service) do alike on the wire: JSON text
// written by hand, and a listening socket on loopback only.

#include <httplib.h>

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
inline int bindLoopback(httplib::Server& server, int port)
{
    if (port == 0) {
        return std::max(server.bind_to_any_port("127.0.0.1"), 0);
    }
    return server.bind_to_port("127.0.0.1", port) ? port : 0;
}

} // namespace cvl::standin
