#pragma once

#include <httplib.h>

namespace cvl::helper {

// Binds `server` to 127.0.0.1:`port`, or to a free port there when `port` is 0; the port bound, or 0
// when the socket could not be had.
//
// The socket is the port's only one: no SO_REUSEPORT, which would let any program of the same user
// bind the same port afterwards and take a share of the connections, bearers included. SO_REUSEADDR
// only lets a restart bind while old connections of an earlier run are still in TIME_WAIT; on Linux
// it never lets a second socket listen beside this one.
int bindLoopback(httplib::Server& server, int port);

} // namespace cvl::helper
