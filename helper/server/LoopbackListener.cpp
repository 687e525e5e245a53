#include "helper/server/LoopbackListener.h"

#include "platform/linux/ProcTable.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace cvl::helper {

int bindLoopback(httplib::Server& server, int port)
{
    server.set_socket_options([](socket_t socket) {
        int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // The event stream is many small writes: with Nagle's algorithm each waited for the client's
    // delayed acknowledgement, about 40 ms, before the app saw a build's events.
    server.set_tcp_nodelay(true);
    answersOwnUserOnly(server);
    if (port == 0) {
        return std::max(server.bind_to_any_port("127.0.0.1"), 0);
    }
    return server.bind_to_port("127.0.0.1", port) ? port : 0;
}

std::optional<uid_t> loopbackClientOwner(int serverPort, int clientPort)
{
    if (serverPort <= 0 || serverPort > 0xFFFF || clientPort <= 0 || clientPort > 0xFFFF) {
        return std::nullopt;
    }
    // The client's socket is the one whose own port is the client's and whose far end is ours.
    const auto end = ProcTable::loopbackConnectionServerEnd(quint16(clientPort), quint16(serverPort));
    if (!end) {
        return std::nullopt;
    }
    return uid_t(end->uid);
}

void answersOwnUserOnly(httplib::Server& server, std::optional<uid_t> uid)
{
    const uid_t owner = uid.value_or(::geteuid());
    server.set_pre_routing_handler([owner](const httplib::Request& request, httplib::Response& response) {
        const std::optional<uid_t> peer = loopbackClientOwner(request.local_port, request.remote_port);
        if (peer && *peer == owner) {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        response.status = 403;
        response.set_header("Connection", "close");
        response.set_content(
            R"({"code":"peer_not_allowed","error":"This engine answers only its own user's programs."})",
            "application/json");
        return httplib::Server::HandlerResponse::Handled;
    });
}

} // namespace cvl::helper
