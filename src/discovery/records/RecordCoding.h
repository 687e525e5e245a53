#pragma once

// Coding helpers of the song-source records.
//
// The text tables behind their enumerations: each enumeration lists its cases once with the exact
// text it is written as; reading is exact (case-sensitive, untrimmed) and there is no fallback
// case, so a text outside the table is corrupted data.

#include "support/json/JsonDecoder.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>

namespace cvl::discovery {

template <typename E, std::size_t N> using EnumTextTable = std::array<std::pair<E, QStringView>, N>;

template <typename E, std::size_t N> [[nodiscard]] QString textOf(const EnumTextTable<E, N>& table, E value)
{
    for (const auto& [entry, text] : table) {
        if (entry == value) {
            return text.toString();
        }
    }
    return {};
}

template <typename E, std::size_t N>
[[nodiscard]] std::optional<E> caseOf(const EnumTextTable<E, N>& table, QStringView text)
{
    for (const auto& [entry, raw] : table) {
        if (raw == text) {
            return entry;
        }
    }
    return std::nullopt;
}

template <typename E, std::size_t N> [[nodiscard]] std::array<E, N> casesOf(const EnumTextTable<E, N>& table)
{
    std::array<E, N> out {};
    for (std::size_t i = 0; i < N; ++i) {
        out[i] = table[i].first;
    }
    return out;
}

// Reads a JSON string and maps it through the table; any other text fails as corrupted data.
template <typename E, std::size_t N>
[[nodiscard]] E decodeEnumText(const EnumTextTable<E, N>& table, const cvl::json::Value& value, QStringView typeName)
{
    const QString text = value.toString();
    if (auto entry = caseOf(table, text)) {
        return *entry;
    }
    value.fail(QStringLiteral("Cannot initialize %1 from invalid String value %2").arg(typeName.toString(), text));
}

// A JSON array of strings, read element by element: Decode<QStringList> forwards to itself
// (QStringList and QList<QString> are one type) and never returns.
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

} // namespace cvl::discovery
