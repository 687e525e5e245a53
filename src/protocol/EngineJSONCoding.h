#pragma once

// The one JSON coding every engine record goes through. Keys are each record's own (nothing is
// converted between snake_case and camelCase), decoding is strict, and dates follow the engine's
// rule: RFC 3339 with or without a fraction of a second when read, UTC whole seconds when written.

#include "support/json/JsonDecoder.h"
#include "support/json/JsonEncoder.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

class EngineJSONDecoder {
public:
    // Throws cvl::json::DecodingError.
    template <typename T> [[nodiscard]] T decode(const QByteArray& bytes) const { return cvl::json::decode<T>(bytes); }
};

class EngineJSONEncoder {
public:
    // Compact text; throws cvl::json::EncodingError for a number JSON cannot hold.
    template <typename T> [[nodiscard]] QByteArray encode(const T& value) const
    {
        return cvl::json::encodeToBytes(value);
    }
};

// The shared instances; both are stateless, so sharing needs no locking.
inline constexpr EngineJSONDecoder engineJSONDecoder {};
inline constexpr EngineJSONEncoder engineJSONEncoder {};

// Reads one date: a string in RFC 3339 form with a time zone, with a fraction of a second or
// without. Another JSON type fails as a type mismatch; another text fails as corrupted data with
// "Unsupported engine timestamp: <text>".
QDateTime decodeEngineTimestamp(const cvl::json::Value& value);

// The optional date under `key`: missing or null gives none.
std::optional<QDateTime> decodeOptionalEngineTimestamp(const cvl::json::Object& object, const QString& key);
