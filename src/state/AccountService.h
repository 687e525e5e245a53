#pragma once

// What the central app state needs of the sign-in client: the stored session and the account
// service's operations. The production implementation adapts the sign-in client; tests script it.
//
// Every failure of these operations is thrown as AccountError, whose description is the text the
// sign-in screen shows.

#include "protocol/StoredAuthSession.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <string>

class AccountError : public std::exception {
public:
    AccountError(QString domain, qint64 code, QString localizedDescription);
    // A failure of the sign-in client or the service, described for the user.
    explicit AccountError(QString localizedDescription);

    [[nodiscard]] const QString& domain() const { return m_domain; }
    [[nodiscard]] qint64 code() const { return m_code; }
    [[nodiscard]] const QString& localizedDescription() const { return m_description; }
    [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_domain;
    qint64 m_code = 0;
    QString m_description;
    std::string m_what;
};

// How a verified e-mail link ended: the user is signed in, or must now choose a new password.
struct EmailLinkOutcome {
    enum class Kind { signedIn, passwordRecovery };

    StoredAuthSession session;
    Kind kind = Kind::signedIn;
    // The service's message for a password recovery.
    QString message;
};

// One configured client of the sign-in service.
class AccountClient {
public:
    virtual ~AccountClient();

    // A new session for the refresh token.
    virtual QCoro::Task<StoredAuthSession> refreshSession(StoredAuthSession session) = 0;
    // The session with the identity brought up to date from the account service.
    virtual QCoro::Task<StoredAuthSession> syncAccount(StoredAuthSession session) = 0;
    // Sends a new password; answers the session to keep.
    virtual QCoro::Task<StoredAuthSession> updatePassword(QString newPassword, StoredAuthSession session) = 0;
    // Revokes the session on every device.
    virtual QCoro::Task<> signOut(QString accessToken) = 0;
    // Verifies an e-mail link's token hash and type.
    virtual QCoro::Task<EmailLinkOutcome> completeEmailLink(QString tokenHash, QString linkType) = 0;
    // A session from tokens the service handed over directly (a link it verified itself).
    virtual QCoro::Task<StoredAuthSession> makeSession(QString accessToken, std::optional<QString> refreshToken) = 0;
};

class AccountService {
public:
    virtual ~AccountService();

    // The stored session, or none; never fails.
    virtual std::optional<StoredAuthSession> loadStoredSession() = 0;
    // Keeps the session (in memory for the run when secure storage refuses it); never fails.
    // Starts a sign-in: replaces whatever was stored.
    virtual void saveStoredSession(const StoredAuthSession& session) = 0;
    // Carries a sign-in on (a refresh, an account update): keeps `session` only while `replaced`
    // is still the stored sign-in; false when a sign-out or another sign-in came first. The
    // default compares whole sessions; the sign-in client's own check is finer and atomic.
    virtual bool replaceStoredSession(const StoredAuthSession& replaced, const StoredAuthSession& session);
    // Forgets the stored session at once, then deletes the stored item.
    virtual void clearStoredSession() = 0;
    // A client from the sign-in configuration; throws AccountError when the configuration is
    // incomplete.
    virtual std::shared_ptr<AccountClient> makeClient() = 0;
};
