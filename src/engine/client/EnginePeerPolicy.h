#pragma once

// What the app knows of its own helper, which every connection to the engine port goes by: which
// processes may hold the server's end of a connection that carries the user's credential (the
// helper the app launched and the processes it started), and which port the helper of a configured
// port listens on now (another, when a program that is not ours held the configured one).
//
// The app's composition root owns one and hands it to the process manager, which says who its
// helper is and where, and to every engine client and status probe, which go by it (the screens
// QML creates reach it through EngineConnections). Without a trusted process nothing that carries
// a credential leaves (EnginePeerTrust proves each connection). Tests make their own.

#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

class EnginePeerPolicy {
public:
    EnginePeerPolicy();
    ~EnginePeerPolicy();
    EnginePeerPolicy(const EnginePeerPolicy&) = delete;
    EnginePeerPolicy& operator=(const EnginePeerPolicy&) = delete;

    struct State;

    // The processes whose sockets, and those of their descendants, are ours; asked on the main
    // thread each time a connection is checked. A source stays until its registration is dropped
    // (dropping one after the policy is gone is harmless).
    using Source = std::function<std::vector<qint32>()>;
    class Registration {
    public:
        Registration() = default;
        ~Registration();
        Registration(Registration&& other) noexcept;
        Registration& operator=(Registration&& other) noexcept;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

    private:
        friend class EnginePeerPolicy;
        Registration(std::weak_ptr<State> state, quint64 id);
        void release();
        std::weak_ptr<State> m_state;
        quint64 m_id = 0;
    };
    [[nodiscard]] Registration trust(Source source);
    // Every trusted process now (main thread).
    [[nodiscard]] std::vector<qint32> trustedProcesses() const;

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
        friend class EnginePeerPolicy;
        Move(std::weak_ptr<State> state, int configuredPort);
        void release();
        std::weak_ptr<State> m_state;
        int m_configuredPort = 0;
    };
    // Requests for `configuredPort` go to `actualPort` until the move is dropped (or replaced by
    // another for the same port).
    [[nodiscard]] Move move(int configuredPort, int actualPort);
    // The port a request for `configuredPort` goes to now: itself unless it was moved (any thread).
    [[nodiscard]] int route(int configuredPort) const;

private:
    std::shared_ptr<State> m_state;
};
