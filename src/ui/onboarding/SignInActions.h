#pragma once

// What the sign-in screen asks of the sign-in service. The production form makes a new sign-in
// client from the app's user defaults for every action, so a configuration fixed meanwhile
// takes effect; tests script it. Every failure is thrown as SignInActionError, whose description
// is the text the screen shows.

#include "account/AuthClient.h"
#include "protocol/StoredAuthSession.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <string>

class SignInActionError : public std::exception {
public:
    explicit SignInActionError(QString description, bool signupNotReady = false)
        : m_description(std::move(description))
        , m_signupNotReady(signupNotReady)
        , m_what(m_description.toStdString())
    {
    }

    [[nodiscard]] const QString& localizedDescription() const { return m_description; }
    // The service took the sign-up but handed back no session.
    [[nodiscard]] bool isSignupNotReady() const { return m_signupNotReady; }
    [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_description;
    bool m_signupNotReady = false;
    std::string m_what;
};

class SignInActions {
public:
    virtual ~SignInActions() = default;
    virtual QCoro::Task<StoredAuthSession> signInWithGoogle() = 0;
    virtual QCoro::Task<StoredAuthSession> signInWithPassword(QString email, QString password) = 0;
    virtual QCoro::Task<StoredAuthSession> signUp(QString fullName, QString email, QString password) = 0;
    virtual QCoro::Task<> sendPasswordReset(QString email) = 0;
    // Ends a Google sign-in that waits for the browser as cancelled; false when none waits.
    virtual bool cancelGoogleSignIn();

    // The sign-in client over `defaults` (which must outlive the actions) with `seams`.
    [[nodiscard]] static std::shared_ptr<SignInActions> makeDefault(
        const cvl::UserDefaults& defaults, AuthClient::Seams seams = {});
};
