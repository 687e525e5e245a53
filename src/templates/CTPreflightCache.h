#pragma once

// Starts the engine's template preflight as soon as a custom template is chosen or restored, and
// keeps the latest result per Live-set path in memory: a warm response, a failure with its code
// and message, or a request still under way. A Live set's version is a fingerprint of its
// modification time and size; a new request is made only when the current version has neither a
// result nor a running request, or its last request failed. A result that arrives for a version
// that is no longer current (the file changed, the entry was invalidated) is thrown away.
//
// Main thread only. Nothing is reported to callers: observers read `entries` when
// `entriesChanged` fires. Log lines name a Live set by its file name, never by its path.

#include "templates/CTPreflightRequesting.h"
#include "protocol/templates/CTPreflightResponse.h"

#include <QCoro/QCoroTask>

#include <QMap>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class CTPreflightCache final : public QObject {
    Q_OBJECT

public:
    class CacheState {
    public:
        struct Warm {
            CTPreflightResponse response;
            bool operator==(const Warm&) const = default;
        };
        struct Failed {
            std::optional<QString> code;
            QString message;
            // The check never reached a signed-in engine (no credential, or no engine to ask): it
            // says nothing about the Live set and is worth running again once that is mended.
            bool wantsEngineAccess = false;
            bool operator==(const Failed&) const = default;
        };
        struct Warming {
            bool operator==(const Warming&) const = default;
        };

        static CacheState warm(CTPreflightResponse response) { return CacheState(Warm { std::move(response) }); }
        static CacheState failed(std::optional<QString> code, QString message)
        {
            return CacheState(Failed { std::move(code), std::move(message) });
        }
        static CacheState failed(Failed failure) { return CacheState(std::move(failure)); }
        static CacheState warming() { return CacheState(Warming {}); }

        [[nodiscard]] bool isWarm() const { return std::holds_alternative<Warm>(m_value); }
        [[nodiscard]] bool isFailed() const { return std::holds_alternative<Failed>(m_value); }
        [[nodiscard]] bool isWarming() const { return std::holds_alternative<Warming>(m_value); }
        [[nodiscard]] const CTPreflightResponse* response() const;
        [[nodiscard]] const Failed* failure() const { return std::get_if<Failed>(&m_value); }

        bool operator==(const CacheState&) const = default;

    private:
        explicit CacheState(std::variant<Warm, Failed, Warming> value)
            : m_value(std::move(value))
        {
        }
        std::variant<Warm, Failed, Warming> m_value;
    };

    struct Entry {
        QString alsPath;
        QString fingerprint;
        CacheState state = CacheState::warming();
        // The running request's serial; cleared when its result is stored. Nothing cancels it.
        std::optional<quint64> task;
    };

    using TokenProvider = std::function<std::optional<QString>()>;
    using EngineReadyProvider = std::function<QCoro::Task<>()>;
    using SandboxTokenProvider = std::function<std::optional<QString>(const QString& alsPath)>;

    // `tokenProvider`: the signed-in user's access token; `engineReadyProvider`: makes sure the
    // engine runs (its failure is the request's failure); `sandboxTokenProvider`: a read token for
    // the Live set. An empty provider counts as giving nothing (and as an engine that is ready).
    CTPreflightCache(std::shared_ptr<CTPreflightRequesting> client, TokenProvider tokenProvider,
        EngineReadyProvider engineReadyProvider, SandboxTokenProvider sandboxTokenProvider, QObject* parent = nullptr);
    ~CTPreflightCache() override;

    // Starts the preflight of the Live set unless its current version is warm or warming. Returns
    // at once.
    void prewarm(const QString& templateID, const QString& alsPath);
    // Forgets the path's entry; a request still running for it is judged stale when it ends.
    void invalidate(const QString& alsPath);

    // Live-set path → state, one value per path that has an entry.
    [[nodiscard]] const QMap<QString, CacheState>& entries() const { return m_entries; }
    [[nodiscard]] std::optional<Entry> entry(const QString& alsPath) const;

    // "<nanoseconds since 1970>:<size in bytes>", or none when the file cannot be examined or its
    // modification time lies before 1970 or beyond what the nanosecond count can hold (logged).
    [[nodiscard]] static std::optional<QString> fingerprint(const QString& alsPath);
    // The text for a modification time (seconds and nanoseconds since 1970) and a size; none when
    // the time lies before 1970 or its nanosecond count does not fit an unsigned 64-bit number.
    [[nodiscard]] static std::optional<QString> fingerprintText(qint64 seconds, qint64 nanoseconds, qint64 size);
    // The code and message stored for a failed request.
    [[nodiscard]] static CacheState::Failed failureFor(const std::exception_ptr& error);

Q_SIGNALS:
    void entriesChanged();

private:
    QCoro::Task<> runRequest(QString templateID, QString alsPath, QString fingerprint,
        std::optional<QString> sandboxToken, std::optional<QString> accessToken);
    void storeResult(const QString& alsPath, const QString& fingerprint, CacheState state);

    std::shared_ptr<CTPreflightRequesting> m_client;
    TokenProvider m_tokenProvider;
    EngineReadyProvider m_engineReadyProvider;
    SandboxTokenProvider m_sandboxTokenProvider;
    QMap<QString, Entry> m_storage;
    QMap<QString, CacheState> m_entries;
    quint64 m_nextSerial = 1;
};
