#pragma once

#include <httplib.h>

#include <optional>

#include <sys/types.h>

namespace cvl::helper {

// Binds `server` to 127.0.0.1:`port`, or to a free port there when `port` is 0; the port bound, or 0
// when the socket could not be had.
//
// The socket is the port's only one: no SO_REUSEPORT, which would let any program of the same user
// bind the same port afterwards and take a share of the connections, bearers included. SO_REUSEADDR
// only lets a restart bind while old connections of an earlier run are still in TIME_WAIT; on Linux
// it never lets a second socket listen beside this one. Its connections send at once (TCP_NODELAY).
//
// Every request is answered only when the process at the other end is this user's (see
// answersOwnUserOnly): loopback is shared by every user of the machine, and some routes carry no
// bearer (the status, the playback checks) yet read the user's folders.
int bindLoopback(httplib::Server& server, int port);

// Refuses, before any route runs, a request whose client socket the kernel does not report as owned
// by `uid` (by default the engine's own), with 403 "peer_not_allowed" and no word of what it asked.
// A connection whose client end cannot be found (gone already, or not loopback) is refused too.
void answersOwnUserOnly(httplib::Server& server, std::optional<uid_t> uid = std::nullopt);

// The owner of the client end of the loopback connection 127.0.0.1:`clientPort` -> 127.0.0.1:`serverPort`,
// as the kernel reports it; nothing when there is no such connection.
std::optional<uid_t> loopbackClientOwner(int serverPort, int clientPort);

} // namespace cvl::helper
