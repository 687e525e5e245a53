#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace cvl::helper {

// What one connection may make the listener hold or wait for. Loopback is shared by every user of
// the machine: a program of another user is refused before a byte of its request is read, and one
// of this user's own programs cannot hold a worker or the engine's memory beyond these bounds.
struct ConnectionLimits {
    // The request line and headers together.
    size_t maxHeadBytes = 16 * 1024;
    // From a request's first byte to the end of its head, however slowly it comes.
    std::chrono::milliseconds headTime { 10000 };
    // From the end of the head to the end of the body.
    std::chrono::milliseconds bodyTime { 30000 };
    // A body on a route no bound was set for (LoopbackServer::limitBody).
    size_t defaultMaxBodyBytes = 64 * 1024;
};

// The engine's HTTP server on loopback. Each connection is checked before anything of it is read:
// the client's socket, found in the kernel's tables by the whole connection (both addresses and
// ports), must belong to `owner` (by default the engine's own user) and come from 127.0.0.1, the
// address the engine listens on; anything else is answered 403 "peer_not_allowed" and closed. A
// request of the owner's is then read within ConnectionLimits: a head too large is answered 431, a
// head or body too slow 408, a body beyond its route's bound 413 (before the body is read), each on
// a connection that closes.
class LoopbackServer : public httplib::Server {
public:
    explicit LoopbackServer(ConnectionLimits limits = {}, std::optional<uid_t> owner = std::nullopt);

    // The largest body a request of `method` on a path matching `pathPattern` (a whole match, as the
    // routes are matched) may carry. The first bound that matches holds.
    LoopbackServer& limitBody(const std::string& method, const std::string& pathPattern, size_t maxBytes);

    [[nodiscard]] const ConnectionLimits& limits() const { return m_limits; }

private:
    bool process_and_close_socket(socket_t sock) override;
    [[nodiscard]] size_t maxBodyBytes(const std::string& method, const std::string& path) const;

    ConnectionLimits m_limits;
    uid_t m_owner;
    std::vector<std::pair<std::string, std::pair<std::regex, size_t>>> m_bodyLimits;
};

// Binds `server` to 127.0.0.1:`port`, or to a free port there when `port` is 0; the port bound, or 0
// when the socket could not be had.
//
// The socket is the port's only one: no SO_REUSEPORT, which would let any program of the same user
// bind the same port afterwards and take a share of the connections, bearers included. SO_REUSEADDR
// only lets a restart bind while old connections of an earlier run are still in TIME_WAIT; on Linux
// it never lets a second socket listen beside this one. Its connections send at once (TCP_NODELAY).
int bindLoopback(LoopbackServer& server, int port);

// Whether the connected socket `sock` (an accepted connection on 127.0.0.1) comes from 127.0.0.1 and
// its client end, looked up by the connection's two addresses and two ports, belongs to `owner`.
bool connectionFromOwner(int sock, uid_t owner);

} // namespace cvl::helper
