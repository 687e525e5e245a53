/*
 * Refuses non-finite numbers before they enter a JSON value, and writes a finished value as
 * compact text.
 */
#include "support/json/JsonEncoder.h"

#include <QJsonDocument>

#include <cmath>

namespace cvl::json {

QJsonValue Encode<double>::encode(double v)
{
    if (!std::isfinite(v)) {
        throw EncodingError(QStringLiteral("Unable to encode a non-finite number in JSON."));
    }
    return v;
}

QByteArray toBytes(const QJsonValue& value)
{
    if (value.isObject()) {
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    }
    if (value.isArray()) {
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    }
    // Scalars: write inside an array and take the element's text.
    QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Drops the one-byte brackets at both ends: "[true]" is 6 bytes, and the 4 from position 1 are
    // "true".
    return wrapped.mid(1, wrapped.size() - 2);
}

} // namespace cvl::json
