#pragma once

// Where the engine helper listens. The app is set up with one port, but a port is a number on a
// shared machine: when another user's program holds it, the process manager starts its helper on a
// free port instead, and the user goes on (nobody can be asked to quit a program they cannot see).
// Clients are made for the configured port; each request asks the app's EnginePeerPolicy where
// that port's helper is now.

#include <QtGlobal>

class EngineAddress {
public:
    EngineAddress() = delete;

    // A port of 127.0.0.1 that was free a moment ago, as the kernel hands them out (0 when none).
    [[nodiscard]] static int freeLoopbackPort();
    // Whether a listener of this user could bind 127.0.0.1 at `port` now, as the helper binds it
    // (address reuse on). False only when the port is in use: a socket bound there without
    // listening, which no listener table shows, keeps the helper from it as surely as a listener.
    [[nodiscard]] static bool loopbackPortBindable(int port);
};
