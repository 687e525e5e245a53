#pragma once

// The text tables behind the engine protocol's enumerations. Each enumeration lists its cases once,
// with the exact text it travels as; reading is exact (case-sensitive, untrimmed), so a text outside
// the table is corrupted data unless the enumeration's own reader says otherwise.

#include "support/json/JsonDecoder.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace cvl::protocol {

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

template <typename E, std::size_t N> [[nodiscard]] std::vector<E> casesIn(const RawValueTable<E, N>& table)
{
    std::vector<E> out;
    out.reserve(N);
    for (const auto& entry : table) {
        out.push_back(entry.first);
    }
    return out;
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

} // namespace cvl::protocol
