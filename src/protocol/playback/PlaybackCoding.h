#pragma once

// Coding and comparison helpers shared by the playback records.
//
// The playback records compare their texts the way the engine's own records do: by canonical
// equivalence, so a title the engine sends composed and one the application holds decomposed are
// the same value (letter case still counts). Every record lists its fields once in `tied()` and
// compares them here, field by field.

#include "support/json/DecodingError.h"
#include "support/json/JsonDecoder.h"
#include "support/text/Normalization.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <map>
#include <optional>
#include <tuple>
#include <vector>

namespace cvl::playback {

// Declared up front so that each overload sees the others when comparing nested values.
inline bool fieldEqual(const QString& a, const QString& b);
template <typename T> bool fieldEqual(const T& a, const T& b);
template <typename T> bool fieldEqual(const std::optional<T>& a, const std::optional<T>& b);
template <typename T> bool fieldEqual(const std::vector<T>& a, const std::vector<T>& b);
template <typename T> bool fieldEqual(const QList<T>& a, const QList<T>& b);
template <typename T> bool fieldEqual(const std::map<QString, T>& a, const std::map<QString, T>& b);

inline bool fieldEqual(const QString& a, const QString& b)
{
    return a == b || cvl::text::equalNFC(a, b);
}

template <typename T> bool fieldEqual(const T& a, const T& b)
{
    return a == b;
}

template <typename T> bool fieldEqual(const std::optional<T>& a, const std::optional<T>& b)
{
    if (a.has_value() != b.has_value()) {
        return false;
    }
    return !a || fieldEqual(*a, *b);
}

template <typename T> bool fieldEqual(const std::vector<T>& a, const std::vector<T>& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (!fieldEqual(a[i], b[i])) {
            return false;
        }
    }
    return true;
}

template <typename T> bool fieldEqual(const QList<T>& a, const QList<T>& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!fieldEqual(a[i], b[i])) {
            return false;
        }
    }
    return true;
}

// Keys are matched by canonical equivalence too, so the binary order of the two maps may differ.
template <typename T> bool fieldEqual(const std::map<QString, T>& a, const std::map<QString, T>& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (const auto& [key, value] : a) {
        const auto exact = b.find(key);
        if (exact != b.end()) {
            if (!fieldEqual(value, exact->second)) {
                return false;
            }
            continue;
        }
        bool found = false;
        for (const auto& [otherKey, otherValue] : b) {
            if (fieldEqual(key, otherKey) && fieldEqual(value, otherValue)) {
                found = true;
                break;
            }
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

template <typename... A> bool tiedEqual(const std::tuple<A...>& a, const std::tuple<A...>& b)
{
    return std::apply(
        [&b](const auto&... left) {
            return std::apply([&left...](const auto&... right) { return (fieldEqual(left, right) && ...); }, b);
        },
        a);
}

// The text a lenient enumeration matches its cases against: trimmed of Unicode white space and
// line breaks at both ends, then lower-cased.
[[nodiscard]] QString normalizedEnumText(QStringView text);

// An integer read that gives up quietly: a missing key, null or a value of any other kind gives
// nothing. Only for fields the engine has been known to send in more than one shape.
[[nodiscard]] std::optional<qint64> lenientInt64(const cvl::json::Object& object, const QString& key);

// The identity texts of list rows: the parts joined with "|" and no escaping.
[[nodiscard]] QString joinIdentity(const QStringList& parts);

// A decimal as identity text: the shortest text that reads back as the same value, a whole
// number keeping one zero after the point ("3.0").
[[nodiscard]] QString identityDecimalText(double value);

} // namespace cvl::playback
