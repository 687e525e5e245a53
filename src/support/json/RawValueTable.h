#pragma once

// The text tables behind enumerations that travel as JSON strings. Each enumeration lists its cases
// once, with the exact text it is stored and sent as; reading is exact (case-sensitive, untrimmed),
// so a text outside the table is corrupted data unless the enumeration's own reader says otherwise.

#include "support/json/JsonDecoder.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>

namespace cvl::json {

template <typename E, std::size_t N>
using RawValueTable = std::array<std::pair<E, QStringView>, N>;

template <typename E, std::size_t N>
[[nodiscard]] QString rawValueIn(const RawValueTable<E, N>& table, E value)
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

// The cases in table order.
template <typename E, std::size_t N>
[[nodiscard]] std::array<E, N> casesIn(const RawValueTable<E, N>& table)
{
    std::array<E, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        out[i] = table[i].first;
    }
    return out;
}

// Reads a JSON string and maps it through the table; other texts fail as corrupted data.
template <typename E, std::size_t N>
[[nodiscard]] E decodeRawValue(const RawValueTable<E, N>& table, const Value& value, QStringView typeName)
{
    const QString text = value.toString();
    if (auto entry = caseIn(table, text)) {
        return *entry;
    }
    value.fail(QStringLiteral("Cannot initialize %1 from invalid String value %2").arg(typeName.toString(), text));
}

// A required JSON array of strings.
[[nodiscard]] inline QStringList textList(const Object& object, const QString& key)
{
    return object.get<QStringList>(key);
}

// Missing or null gives an empty list.
[[nodiscard]] inline QStringList textListOrEmpty(const Object& object, const QString& key)
{
    return object.getOr<QStringList>(key, {});
}

} // namespace cvl::json
