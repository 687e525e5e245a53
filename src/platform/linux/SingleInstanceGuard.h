#pragma once

// One running app per user. The first launch listens on a local socket in the user's runtime
// folder; a later launch connects to it, hands over the URLs it was started with (links the
// desktop opened with the app) and exits, and the running app brings its window to the front.
//
// Which launch runs is decided by an exclusive flock on "<socket>.lock", never by whether the
// socket answers: a running app that is busy (or stopped) does not answer either, and replacing
// its socket would leave two copies that each handle the same links and overwrite each other's
// preferences. The kernel drops the lock when its owner ends, however it ends, so only the lock
// holder ever removes a socket file left behind.
//
// Only a peer running as the same user is listened to (checked with SO_PEERCRED), and a message
// is bounded in size and URL count, so another account cannot steer the running app. A peer gets
// a few seconds to send its message and only a few peers are served at once, so connections left
// open cannot use up the app's descriptors.
//
// Wire format (UTF-8): "corvalune-open 1\n", then one encoded URL per line, then an empty line.
// The running app answers "ok\n" once it has taken the URLs.

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

class QLocalServer;
class QLocalSocket;

namespace cvl {

class SingleInstanceGuard final : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype kMaxMessageBytes = 64 * 1024;
    static constexpr qsizetype kMaxURLs = 32;
    static constexpr int kMaxOpenConnections = 8;
    static constexpr int kDefaultReadTimeoutMs = 2000;

    enum class Claim {
        primary,                // this launch holds the lock and runs the app
        handedOver,             // the running app took the URLs: this launch ends
        runningAppDidNotAnswer, // another launch holds the lock but took nothing: this launch ends
        unguarded,              // no lock can be made here: the app runs without the hand-over
    };

    // "<runtime folder>/<bundle identifier>.instance".
    [[nodiscard]] static QString defaultSocketPath();

    explicit SingleInstanceGuard(QString socketPath, QObject* parent = nullptr);
    ~SingleInstanceGuard() override;

    // Decides what this launch does (blocking, about `timeoutMs` at most; called before the
    // window exists): take the lock and listen, or hand `urls` to the app that holds it. A lock
    // holder that is not listening yet (it started at the same moment) is asked again until the
    // time is up; one that took the message but did not answer is not asked twice, so a link is
    // never handed over twice.
    [[nodiscard]] Claim claim(const QList<QUrl>& urls, int timeoutMs = 3000);

    // Hands `urls` to a running app and waits for its answer (blocking, at most `timeoutMs`):
    // true when it took them, so this process should end.
    [[nodiscard]] bool handOffToRunningInstance(const QList<QUrl>& urls, int timeoutMs = 3000) const;

    // Takes the lock and starts listening for later launches; false when another launch holds
    // the lock or the socket cannot be made. A socket file left by an app that ended is replaced.
    bool listen();
    [[nodiscard]] bool isListening() const;
    [[nodiscard]] const QString& socketPath() const { return m_socketPath; }
    [[nodiscard]] QString lockPath() const { return m_socketPath + QStringLiteral(".lock"); }

    // How long a peer may take to send its whole message before it is dropped.
    void setReadTimeout(int milliseconds) { m_readTimeoutMs = milliseconds; }
    // Peers being read from right now.
    [[nodiscard]] int openConnectionCount() const { return m_openConnections; }

    // The message a launch sends (exposed for tests): the valid absolute URLs among `urls`, in order,
    // as many as fit the caps.
    [[nodiscard]] static QByteArray encodeMessage(const QList<QUrl>& urls);
    // The URLs of a complete message; none when it is malformed or over the limits. Lines that
    // are not valid absolute URLs are dropped.
    [[nodiscard]] static std::optional<QList<QUrl>> decodeMessage(const QByteArray& message);

Q_SIGNALS:
    // A later launch asked for the app: with the URLs it was given (maybe none).
    void activationRequested(const QList<QUrl>& urls);

private:
    enum class HandOff { taken, nobodyListening, noAnswer };
    [[nodiscard]] HandOff tryHandOff(const QList<QUrl>& urls, int timeoutMs) const;
    enum class Lock { taken, heldElsewhere, unavailable };
    Lock takeLock();
    bool startServer();
    void acceptConnections();

    QString m_socketPath;
    QLocalServer* m_server = nullptr;
    int m_lockDescriptor = -1;
    int m_readTimeoutMs = kDefaultReadTimeoutMs;
    int m_openConnections = 0;
};

} // namespace cvl
