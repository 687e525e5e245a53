#pragma once

// Coding helpers shared by the model's records.
//
// The text tables behind the model's enumerations: each enumeration lists its cases once, with the
// exact text it is stored and sent as; reading is exact (case-sensitive, untrimmed) and there is no
// fallback case, so a text outside the table is corrupted data.

#include "support/json/JsonDecoder.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>

namespace cvl::model {

template <typename E, std::size_t N> using RawValueTable = std::array<std::pair<E, QStringView>, N>;

template <typename E, std::size_t N> [[nodiscard]] QString rawValueIn(const RawValueTable<E, N>& table, E value)
{
    for (const auto& [entry, text] : table) {
        if (entry == value) {
            return text.toString();
        }
    }
    return {};
}

template <typename E, std::size_t N>
[[nodiscard]] std::optional<E> caseIn(const RawValueTable<E, N>& table, QStringView text)
{
    for (const auto& [entry, raw] : table) {
        if (raw == text) {
            return entry;
        }
    }
    return std::nullopt;
}

// Reads a string and maps it through the table; other texts fail as corrupted data.
template <typename E, std::size_t N>
[[nodiscard]] E decodeRawValue(const RawValueTable<E, N>& table, const cvl::json::Value& value, QStringView typeName)
{
    const QString text = value.toString();
    if (auto entry = caseIn(table, text)) {
        return *entry;
    }
    value.fail(QStringLiteral("Cannot initialize %1 from invalid String value %2").arg(typeName.toString(), text));
}

// A JSON array of strings. Read element by element rather than through Decode<QStringList>, whose
// rule forwards to itself (QStringList and QList<QString> are one type) and never returns.
[[nodiscard]] QStringList decodeTextList(const cvl::json::Value& value);

[[nodiscard]] inline QStringList textList(const cvl::json::Object& object, const QString& key)
{
    return decodeTextList(object.at(key));
}

// Missing or null gives an empty list.
[[nodiscard]] inline QStringList textListOrEmpty(const cvl::json::Object& object, const QString& key)
{
    if (auto value = object.optional(key)) {
        return decodeTextList(*value);
    }
    return {};
}

} // namespace cvl::model
