/*
 * Walks a JSON value recursively and builds a copy in which secrets are replaced, leaving the
 * input as it was. An object's keys decide what happens to their values: replaced, treated as a
 * map of tokens, or searched further.
 */
#include "protocol/EngineSecretRedaction.h"

#include "support/json/JsonEncoder.h"

#include <QJsonArray>
#include <QJsonObject>

namespace cvl::protocol {

namespace {

// Replaces a secret of whatever type as a whole: the number 42 or a nested object becomes the same
// text. Empty strings and nulls stay.
QJsonValue redactedScalar(const QJsonValue& value)
{
    if (value.isString() && value.toString().isEmpty()) {
        return value;
    }
    if (value.isNull() || value.isUndefined()) {
        return value;
    }
    return redactedText.toString();
}

// Needed besides isSecretKey, because a key ending in "_sandbox_tokens" does not end in
// "_sandbox_token".
bool isSecretMapKey(QStringView key)
{
    return key.endsWith(u"_sandbox_tokens");
}

} // namespace

bool isSecretKey(QStringView key)
{
    return key == u"token" || key == u"accessToken" || key == u"refreshToken" || key.endsWith(u"_sandbox_token");
}

QJsonValue redactSecrets(const QJsonValue& value)
{
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& element : value.toArray()) {
            out.append(redactSecrets(element));
        }
        return out;
    }
    if (!value.isObject()) {
        return value;
    }
    QJsonObject out;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (isSecretKey(it.key())) {
            out.insert(it.key(), redactedScalar(it.value()));
        } else if (isSecretMapKey(it.key()) && it.value().isObject()) {
            // The inner keys are kept and their values replaced whatever the keys are called, as
            // no inner key needs to look like a secret one.
            QJsonObject tokens;
            const QJsonObject source = it.value().toObject();
            for (auto token = source.begin(); token != source.end(); ++token) {
                tokens.insert(token.key(), redactedScalar(token.value()));
            }
            out.insert(it.key(), tokens);
        } else {
            out.insert(it.key(), redactSecrets(it.value()));
        }
    }
    return out;
}

QString redactedDescription(QStringView typeName, const QJsonValue& value)
{
    // Redaction comes before encoding, so the text never contains the original secrets.
    return typeName.toString() + u' ' + QString::fromUtf8(cvl::json::toBytes(redactSecrets(value)));
}

} // namespace cvl::protocol
