/*
 * Builds the errors an engine request can end in, and reads the error body that comes with a
 * failing status. Each factory goes through the one private constructor, which fixes the what()
 * text from the kind, message and payload. On the body's side, fromJson fills optional fields and
 * structuredPayload then settles on one text and one code. The payload it gives is of the type
 * structuredFailure carries.
 */
#include "engine/client/TypedEngineClientError.h"

#include "protocol/EngineJSONCoding.h"

using namespace Qt::StringLiterals;

TypedEngineClientError::TypedEngineClientError(
    Kind kind, int statusCode, QString message, std::optional<EngineStructuredErrorPayload> payload)
    : m_kind(kind)
    , m_statusCode(statusCode)
    , m_message(std::move(message))
    , m_payload(std::move(payload))
{
    // Must come after the members are set, since errorDescription() reads them. Keeping the text
    // in the object lets the noexcept what() return a pointer without building a string.
    m_what = errorDescription().toStdString();
}

TypedEngineClientError TypedEngineClientError::unexpectedStatus(int code, QString message)
{
    return { Kind::unexpectedStatus, code, std::move(message), std::nullopt };
}

TypedEngineClientError TypedEngineClientError::structuredFailure(int statusCode, EngineStructuredErrorPayload payload)
{
    return { Kind::structuredFailure, statusCode, QString(), std::move(payload) };
}

TypedEngineClientError TypedEngineClientError::invalidEventPayload(QString detail)
{
    return { Kind::invalidEventPayload, 0, std::move(detail), std::nullopt };
}

TypedEngineClientError TypedEngineClientError::authenticationRequired(
    QString message, std::optional<SignInIdentity> signIn)
{
    TypedEngineClientError error { Kind::authenticationRequired, 0, std::move(message), std::nullopt };
    // Set after construction, which is harmless to the stored what() text because
    // errorDescription() does not read the sign-in.
    error.m_signIn = std::move(signIn);
    return error;
}

TypedEngineClientError TypedEngineClientError::invalidResponse()
{
    return { Kind::invalidResponse, 0, QString(), std::nullopt };
}

QString TypedEngineClientError::errorDescription() const
{
    switch (m_kind) {
    case Kind::unexpectedStatus:
        // Status 503 with the message "busy" reads "Engine request failed with status 503: busy".
        return u"Engine request failed with status "_s + QString::number(m_statusCode) + u": "_s + m_message;
    case Kind::structuredFailure:
        // Dereferenced unchecked: structuredFailure() is the only factory for this kind and it
        // always supplies a payload.
        return m_payload->errorDescription();
    case Kind::invalidEventPayload:
        return u"The engine returned an invalid event payload: "_s + m_message;
    case Kind::authenticationRequired:
        return m_message;
    case Kind::invalidResponse:
        break;
    }
    return u"The engine returned an invalid response."_s;
}

TypedEngineClientErrorResponse TypedEngineClientErrorResponse::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    TypedEngineClientErrorResponse response;
    response.error = object.getOptional<QString>(u"error"_s);
    response.message = object.getOptional<QString>(u"message"_s);
    response.code = object.getOptional<QString>(u"code"_s);
    response.failureReason = object.getOptional<QString>(u"failure_reason"_s);
    response.details = object.getOptional<std::map<QString, QString>>(u"details"_s);
    response.exitCode = object.getOptional<qint64>(u"exit_code"_s);
    response.timestamp = decodeOptionalEngineTimestamp(object, u"timestamp"_s);
    return response;
}

std::optional<EngineStructuredErrorPayload> TypedEngineClientErrorResponse::structuredPayload(
    const QString& fallbackCode) const
{
    // An empty message does not fall through to `error`: the engine chose to say nothing.
    const std::optional<QString>& text = message ? message : (error ? error : code);
    // With message "" and error "boom" the result is none; with message absent, "boom" is used. A
    // body holding only a code uses that code as its text too.
    if (!text || text->isEmpty()) {
        return std::nullopt;
    }
    const QString resolvedCode = code.value_or(fallbackCode);
    return EngineStructuredErrorPayload::make(resolvedCode, *text, failureReason,
        details.value_or(std::map<QString, QString> {}), exitCode, std::nullopt, std::nullopt,
        timestamp.value_or(QDateTime::currentDateTimeUtc()));
}
