#pragma once

// The app's way to its engine helper for the screens QML creates: every client made here goes by
// the app's peer policy (which processes may hold the server's end of a connection, and where a
// moved helper listens) and carries the signed-in user's access. The composition root owns one
// and its pages hand it to the screens they make; a screen that was handed none makes clients that
// trust no process, so nothing that carries a credential leaves it.
//
// Main thread only.

#include "engine/client/EngineAccessAuthorizing.h"
#include "engine/client/EnginePeerPolicy.h"

#include <QObject>

#include <memory>

class TypedEngineClient;

class EngineConnections : public QObject {
    Q_OBJECT

public:
    // Its clients carry `access` (none: requests go without a bearer).
    EngineConnections(std::shared_ptr<const EnginePeerPolicy> peers, std::shared_ptr<EngineAccessAuthorizing> access,
        QObject* parent = nullptr);
    ~EngineConnections() override;

    // A client for the helper of the configured `port`, with this object's access.
    [[nodiscard]] std::shared_ptr<TypedEngineClient> client(int port) const;
    // `connections`' client for `port`; without connections, one that trusts no process.
    [[nodiscard]] static std::shared_ptr<TypedEngineClient> clientOf(const EngineConnections* connections, int port);

private:
    std::shared_ptr<const EnginePeerPolicy> m_peers;
    std::shared_ptr<EngineAccessAuthorizing> m_access;
};
