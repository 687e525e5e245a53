#pragma once

// One running app per user. The first launch listens on a local socket in the user's runtime
// folder; a later launch connects to it, hands over the URLs it was started with (links the
// desktop opened with the app) and exits, and the running app brings its window to the front.
//
// Only a peer running as the same user is listened to (checked with SO_PEERCRED), and a message
// is bounded in size and URL count, so another account cannot steer the running app.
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

    // "<runtime folder>/<bundle identifier>.instance".
    [[nodiscard]] static QString defaultSocketPath();

    explicit SingleInstanceGuard(QString socketPath, QObject* parent = nullptr);
    ~SingleInstanceGuard() override;

    // Hands `urls` to a running app and waits for its answer (blocking, at most `timeoutMs`):
    // true when it took them, so this process should end. Called before the window exists.
    [[nodiscard]] bool handOffToRunningInstance(const QList<QUrl>& urls, int timeoutMs = 3000) const;

    // Starts listening for later launches; false when the socket cannot be made (the app then
    // runs without the hand-over). A socket left by an app that died is replaced.
    bool listen();
    [[nodiscard]] bool isListening() const;
    [[nodiscard]] const QString& socketPath() const { return m_socketPath; }

    // The message a launch sends (exposed for tests).
    [[nodiscard]] static QByteArray encodeMessage(const QList<QUrl>& urls);
    // The URLs of a complete message; none when it is malformed or over the limits. Lines that
    // are not valid absolute URLs are dropped.
    [[nodiscard]] static std::optional<QList<QUrl>> decodeMessage(const QByteArray& message);

Q_SIGNALS:
    // A later launch asked for the app: with the URLs it was given (maybe none).
    void activationRequested(const QList<QUrl>& urls);

private:
    void acceptConnections();

    QString m_socketPath;
    QLocalServer* m_server = nullptr;
};

} // namespace cvl
