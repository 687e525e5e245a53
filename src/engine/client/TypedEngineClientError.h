#pragma once

// The failures of an engine request that got an answer (`TypedEngineClient::ClientError`) and the
// error body the engine sends with a failing status (`TypedEngineClient::ErrorResponse`).

#include "protocol/EngineStructuredErrorPayload.h"
#include "protocol/StoredAuthSession.h"

#include "support/json/JsonDecoder.h"

#include <QDateTime>
#include <QString>

#include <exception>
#include <map>
#include <optional>
#include <string>

class TypedEngineClientError : public std::exception {
public:
    enum class Kind {
        unexpectedStatus,
        structuredFailure,
        invalidEventPayload,
        authenticationRequired,
        invalidResponse
    };

    static TypedEngineClientError unexpectedStatus(int code, QString message);
    static TypedEngineClientError structuredFailure(int statusCode, EngineStructuredErrorPayload payload);
    static TypedEngineClientError invalidEventPayload(QString detail);
    // `signIn`: the sign-in the refused request was last sent for (none: sent without one).
    static TypedEngineClientError authenticationRequired(
        QString message, std::optional<SignInIdentity> signIn = std::nullopt);
    static TypedEngineClientError invalidResponse();

    [[nodiscard]] Kind kind() const { return m_kind; }
    // The HTTP status of unexpectedStatus and structuredFailure, else 0.
    [[nodiscard]] int statusCode() const { return m_statusCode; }
    // The message of unexpectedStatus and authenticationRequired, the detail of invalidEventPayload.
    [[nodiscard]] const QString& message() const { return m_message; }
    // The payload of structuredFailure, else null.
    [[nodiscard]] const EngineStructuredErrorPayload* payload() const { return m_payload ? &*m_payload : nullptr; }
    // Of authenticationRequired: the sign-in the engine refused. Only that sign-in may be ended for
    // it; when the user has signed out or signed in again meanwhile, the refusal is old news.
    [[nodiscard]] const std::optional<SignInIdentity>& signIn() const { return m_signIn; }

    [[nodiscard]] QString errorDescription() const;
    [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

private:
    TypedEngineClientError(
        Kind kind, int statusCode, QString message, std::optional<EngineStructuredErrorPayload> payload);

    Kind m_kind;
    int m_statusCode = 0;
    QString m_message;
    std::optional<EngineStructuredErrorPayload> m_payload;
    std::optional<SignInIdentity> m_signIn;
    std::string m_what;
};

// Decoded only. Every member is optional; a wrong type makes the whole body undecodable.
struct TypedEngineClientErrorResponse {
    std::optional<QString> error;
    std::optional<QString> message;
    std::optional<QString> code;
    std::optional<QString> failureReason;
    std::optional<std::map<QString, QString>> details;
    std::optional<qint64> exitCode;
    std::optional<QDateTime> timestamp;

    bool operator==(const TypedEngineClientErrorResponse&) const = default;

    static TypedEngineClientErrorResponse fromJson(const cvl::json::Value& value);

    // The payload the body describes, or none when it carries no usable text. `fallbackCode` serves
    // when the body names no code.
    [[nodiscard]] std::optional<EngineStructuredErrorPayload> structuredPayload(const QString& fallbackCode) const;
};
