#include "protocol/EngineJSONCoding.h"

#include "support/json/Rfc3339.h"

QDateTime decodeEngineTimestamp(const cvl::json::Value& value)
{
    const QString text = value.toString();
    // With a fraction first, then without: together these accept exactly the internet date-time
    // forms, which is what the optional-fraction rule reads.
    if (auto date = cvl::json::parseRfc3339(text, cvl::json::FractionRule::optional)) {
        return *date;
    }
    value.fail(QStringLiteral("Unsupported engine timestamp: ") + text);
}

std::optional<QDateTime> decodeOptionalEngineTimestamp(const cvl::json::Object& object, const QString& key)
{
    if (auto value = object.optional(key)) {
        return decodeEngineTimestamp(*value);
    }
    return std::nullopt;
}
