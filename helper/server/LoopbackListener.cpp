#include "helper/server/LoopbackListener.h"

#include <sys/socket.h>

#include <algorithm>

namespace cvl::helper {

int bindLoopback(httplib::Server& server, int port)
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

} // namespace cvl::helper
