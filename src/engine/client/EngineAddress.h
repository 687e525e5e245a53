#pragma once

// Where the engine helper listens. The app is set up with one port, but a port is a number on a
// shared machine: when another user's program holds it, the process manager starts its helper on a
// free port instead, and the user goes on (nobody can be asked to quit a program they cannot see).
// Clients are made for the configured port; each request asks here where that port's helper is now.

#include <QtGlobal>

class EngineAddress {
public:
    EngineAddress() = delete;

    // While kept, requests meant for one configured port go to another.
    class Move {
    public:
        Move() = default;
        ~Move();
        Move(Move&& other) noexcept;
        Move& operator=(Move&& other) noexcept;
        Move(const Move&) = delete;
        Move& operator=(const Move&) = delete;

    private:
        friend class EngineAddress;
        explicit Move(int configuredPort)
            : m_configuredPort(configuredPort)
        {
        }
        int m_configuredPort = 0;
    };

    // Requests for `configuredPort` go to `actualPort` until the move is dropped (or replaced by
    // another for the same port).
    [[nodiscard]] static Move move(int configuredPort, int actualPort);
    // The port a request for `configuredPort` goes to now: itself unless it was moved.
    [[nodiscard]] static int route(int configuredPort);
    // A port of 127.0.0.1 that was free a moment ago, as the kernel hands them out (0 when none).
    [[nodiscard]] static int freeLoopbackPort();
};
