#pragma once

#include <QString>

#include <exception>
#include <string>

// The sign-in client's error (`AuthClient::AuthClientError`). Five cases carry a message, which
// is their description; the others describe themselves with a localised text looked up when the
// description is asked for, so an error made before a language switch reads in the new language.
class AuthClientError : public std::exception {
public:
    enum class Case {
        invalidConfiguration,
        callbackFailed,
        invalidResponse,
        backend,
        supabase,
        invalidEmail,
        invalidFullName,
        missingPassword,
        wrongPassword,
        existingAccount,
        signupNotReady,
        emailDeliveryUnavailable,
        passwordResetSessionMissing,
        callbackBindFailed,
        callbackTimeout,
        // The service failed or something in front of it answered (any 5xx, or a reply that is
        // not the service's JSON error): nothing the user typed was judged.
        serviceUnavailable,
        // An e-mail link (recovery, confirmation) that has expired or was already used.
        linkExpired,
        // The session's refresh token or the session itself is no longer known to the service.
        sessionEnded,
        requestRateLimited,
        emailNotAllowed,
        weakPassword,
        samePassword,
        signupDisabled,
    };

    static AuthClientError invalidConfiguration(QString message)
    {
        return AuthClientError(Case::invalidConfiguration, std::move(message));
    }
    static AuthClientError callbackFailed(QString message)
    {
        return AuthClientError(Case::callbackFailed, std::move(message));
    }
    static AuthClientError invalidResponse(QString message)
    {
        return AuthClientError(Case::invalidResponse, std::move(message));
    }
    static AuthClientError backend(QString message) { return AuthClientError(Case::backend, std::move(message)); }
    static AuthClientError supabase(QString message) { return AuthClientError(Case::supabase, std::move(message)); }

    // A case without a message (the message is ignored for the five cases that carry one).
    explicit AuthClientError(Case kind, QString message = {});

    [[nodiscard]] Case kind() const { return m_case; }
    // The carried message; empty for the cases that carry none.
    [[nodiscard]] const QString& message() const { return m_message; }
    [[nodiscard]] bool carriesMessage() const;
    // What the user is shown.
    [[nodiscard]] QString errorDescription() const;
    [[nodiscard]] QString localizedDescription() const { return errorDescription(); }
    // The case's name only: messages may quote the service and stay out of crash reports.
    [[nodiscard]] const char* what() const noexcept override;

    [[nodiscard]] static const char* caseName(Case kind);

    bool operator==(const AuthClientError& other) const
    {
        return m_case == other.m_case && m_message == other.m_message;
    }

private:
    Case m_case;
    QString m_message;
};
