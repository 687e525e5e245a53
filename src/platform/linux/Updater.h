#pragma once

// A small software updater: reads the signed update feed, and tells its delegate whether a newer
// release exists. A silent check only reports to the delegate; an interactive check also shows
// the outcome through the user driver (the found version with a way to its download page, "up
// to date", or what went wrong).
//
// The feed must be served over HTTPS (plain HTTP is accepted only from this computer, for
// development), its signature must verify with the bundle's key, and a reply is read only up
// to a size limit. A feed that fails any of this is reported as an error, never as "no update".
//
// Main thread only.

#include "platform/linux/AppcastFeed.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace cvl {

// Receives every check's finding (silent and interactive). Errors are not reported here.
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;
    virtual void updaterDidFindValidUpdate(const AppcastItem& item) = 0;
    virtual void updaterDidNotFindUpdate() = 0;
};

// Shows an interactive check's outcome.
class UpdateUserDriver {
public:
    virtual ~UpdateUserDriver() = default;
    virtual QCoro::Task<> showUpdateFound(AppcastItem item) = 0;
    virtual QCoro::Task<> showUpToDate(QString currentDisplayVersion) = 0;
    virtual QCoro::Task<> showCheckFailed(QString reason) = 0;
};

class Updater final : public QObject {
    Q_OBJECT

public:
    // Fetches one address and answers its body; throws UpdateFetchError.
    using Fetch = std::function<QCoro::Task<QByteArray>(QUrl url, qint64 maxBytes)>;

    struct Configuration {
        QUrl feedURL;
        QString publicKey; // base64 Ed25519 public key
        QString currentVersion; // the running build number
        QString currentDisplayVersion;
    };

    static constexpr qint64 kMaxFeedBytes = 1024 * 1024;
    static constexpr qint64 kMaxSignatureBytes = 1024;

    // `fetch` empty: HTTPS through a network access manager of the updater's own.
    Updater(Configuration configuration, UpdaterDelegate* delegate, UpdateUserDriver* userDriver,
        Fetch fetch = {}, QObject* parent = nullptr);
    ~Updater() override;

    // Checks do nothing until the updater is started.
    void start() { m_started = true; }
    [[nodiscard]] bool isStarted() const { return m_started; }
    [[nodiscard]] bool isChecking() const { return m_checksInFlight > 0; }

    // Silent: the finding goes to the delegate only. A silent check asked for while one runs is
    // folded into it.
    void checkForUpdateInformation();
    // Interactive: the finding goes to the delegate and is shown through the user driver.
    void checkForUpdates();

    // One check: the newest valid update, or none. Throws UpdateCheckError (tests and the two
    // operations above).
    QCoro::Task<std::optional<AppcastItem>> findUpdate();

    // The feed's signature address: the feed's with ".sig" added to its path.
    [[nodiscard]] static QUrl signatureURL(const QUrl& feedURL);
    // HTTPS, or HTTP to this computer.
    [[nodiscard]] static bool isAllowedFeedURL(const QUrl& url);

    // The production fetch (HTTPS GET with a 30 s transfer time-out).
    static QCoro::Task<QByteArray> fetchOverNetwork(
        QPointer<QNetworkAccessManager> manager, QUrl url, qint64 maxBytes);

private:
    QCoro::Task<> runCheck(bool interactive);

    Configuration m_configuration;
    UpdaterDelegate* m_delegate;
    UpdateUserDriver* m_userDriver;
    Fetch m_fetch;
    QNetworkAccessManager* m_network = nullptr;
    bool m_started = false;
    int m_checksInFlight = 0;
    bool m_silentCheckInFlight = false;
};

class UpdateCheckError : public std::runtime_error {
public:
    explicit UpdateCheckError(const QString& message);
    [[nodiscard]] QString message() const { return QString::fromUtf8(what()); }
};

} // namespace cvl
