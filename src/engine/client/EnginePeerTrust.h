#pragma once

// Who may be at the far end of a connection that carries the user's credential to the engine port.
//
// The port is a number on a shared machine: whoever binds it while our helper is gone (between a
// crash and a restart, or while a request is in flight) would be handed the bearer and the tokens
// in a request's body. So the engine transport proves, for every connection, after connecting and
// before writing its first byte, that the server's end of that very connection is held by a
// process this app trusts: the helper it launched, or a process that helper started. The helper's
// owner (the process manager) says which processes those are; nothing else can make a process
// trusted (it registers them with the app's EnginePeerPolicy), and without any trusted process
// nothing that carries a credential leaves. What is here holds no state: the proof itself.

#include "protocol/EngineStructuredErrorPayload.h"

#include <QtGlobal>

#include <optional>
#include <vector>

class EnginePeerTrust {
public:
    EnginePeerTrust() = delete;

    // Whether the server's end of the loopback connection from local port `clientPort` to
    // 127.0.0.1:`serverPort` is this user's and held by one of `roots` or a process they started
    // (read from /proc; any thread). While the server has not accepted the connection yet, the
    // owner the kernel gave it must be this user, the listeners whose queue can hold it must all be
    // so held, and taken from the queue meanwhile, it must be held so.
    [[nodiscard]] static bool isServedBy(quint16 serverPort, quint16 clientPort, const std::vector<qint32>& roots);

    // The failure of a request whose connection could not be proven to reach our helper, and of a
    // start that finds another program on the port: "engine_port_in_use", with the port (and the
    // holder, when known) in its details.
    [[nodiscard]] static EngineStructuredErrorPayload portTakenFailure(
        int port, std::optional<qint32> pid = std::nullopt, const QString& command = {});
};
