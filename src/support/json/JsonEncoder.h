/*
 * Turns C++ values into JSON by picking an Encode rule for the type at compile time. Container
 * rules call the rule of their element type, so nested values are built from the inside out.
 * encodeToBytes builds the whole QJsonValue before toBytes writes text, so an EncodingError from a
 * number deep inside leaves no partial output.
 */
#pragma once

// JSON writing for records: `QJsonValue toJson() const` (or QJsonObject) on each record, built
// with ObjectWriter so that absent optional values produce no key (never null) and numbers that
// JSON cannot hold fail instead of silently becoming null.

#include "support/json/DecodingError.h"
#include "support/json/Rfc3339.h"
#include "support/json/Uuid.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <concepts>
#include <map>
#include <optional>
#include <vector>

namespace cvl::json {

// Has no body, so a type with neither a toJson nor a rule below fails to compile. Enable is the
// slot that the SelfEncoding rule uses.
template <typename T, typename Enable = void>
struct Encode;

template <typename T>
QJsonValue encode(const T& value)
{
    return Encode<T>::encode(value);
}

// Compact JSON text of one value (objects, arrays and scalars alike).
QByteArray toBytes(const QJsonValue& value);

template <typename T>
QByteArray encodeToBytes(const T& value)
{
    return toBytes(encode(value));
}

// Collects the keys of one JSON object; the setters return the writer so that calls can be
// chained. Writing a key again replaces its value.
class ObjectWriter {
public:
    ObjectWriter() = default;
    explicit ObjectWriter(QJsonObject start)
        : m_object(std::move(start))
    {
    }

    template <typename T>
    ObjectWriter& set(const QString& key, const T& value)
    {
        // An empty std::optional passed here is written as null; setOptional is the call that
        // leaves the key out.
        m_object.insert(key, encode(value));
        return *this;
    }

    // Written only when present.
    template <typename T>
    ObjectWriter& setOptional(const QString& key, const std::optional<T>& value)
    {
        // An empty value does not remove a key that is already there, for instance one from the
        // start object.
        if (value) {
            m_object.insert(key, encode(*value));
        }
        return *this;
    }

    ObjectWriter& setNull(const QString& key)
    {
        m_object.insert(key, QJsonValue(QJsonValue::Null));
        return *this;
    }

    [[nodiscard]] QJsonObject object() const { return m_object; }
    // With these conversions a toJson can return the writer itself, whichever of the two types it
    // declares.
    operator QJsonObject() const { return m_object; }    // NOLINT(google-explicit-constructor)
    operator QJsonValue() const { return m_object; }     // NOLINT(google-explicit-constructor)

private:
    QJsonObject m_object;
};

// ---- encoding rules ------------------------------------------------------------------------

template <typename T>
concept SelfEncoding = requires(const T& v) {
    { v.toJson() } -> std::convertible_to<QJsonValue>;
};

template <typename T>
struct Encode<T, std::enable_if_t<SelfEncoding<T>>> {
    static QJsonValue encode(const T& v) { return QJsonValue(v.toJson()); }
};

template <>
struct Encode<QString> {
    static QJsonValue encode(const QString& v) { return v; }
};

template <>
struct Encode<bool> {
    static QJsonValue encode(bool v) { return v; }
};

// Non-finite numbers fail with EncodingError.
template <>
struct Encode<double> {
    static QJsonValue encode(double v);
};

template <>
struct Encode<qint64> {
    // Kept as an integer rather than a double, so 9007199254740993 is not rounded to
    // 9007199254740992.
    static QJsonValue encode(qint64 v) { return QJsonValue(v); }
};

template <>
struct Encode<int> {
    static QJsonValue encode(int v) { return QJsonValue(v); }
};

template <>
struct Encode<QJsonValue> {
    static QJsonValue encode(const QJsonValue& v) { return v; }
};

template <>
struct Encode<QJsonObject> {
    static QJsonValue encode(const QJsonObject& v) { return v; }
};

template <>
struct Encode<QJsonArray> {
    static QJsonValue encode(const QJsonArray& v) { return v; }
};

// UTC, whole seconds, "Z".
template <>
struct Encode<QDateTime> {
    static QJsonValue encode(const QDateTime& v) { return formatRfc3339Utc(v); }
};

// Upper-case.
template <>
struct Encode<QUuid> {
    static QJsonValue encode(const QUuid& v) { return uuidString(v); }
};

template <typename T>
struct Encode<std::optional<T>> {
    static QJsonValue encode(const std::optional<T>& v)
    {
        // Null rather than a gap, so that array positions hold: a vector of 1, nullopt, 3 gives
        // [1,null,3].
        return v ? Encode<T>::encode(*v) : QJsonValue(QJsonValue::Null);
    }
};

template <typename T>
struct Encode<std::vector<T>> {
    static QJsonValue encode(const std::vector<T>& v)
    {
        QJsonArray out;
        for (const T& item : v) {
            out.append(Encode<T>::encode(item));
        }
        return out;
    }
};

template <typename T>
struct Encode<QList<T>> {
    static QJsonValue encode(const QList<T>& v)
    {
        QJsonArray out;
        for (const T& item : v) {
            out.append(Encode<T>::encode(item));
        }
        return out;
    }
};

template <>
struct Encode<QStringList> {
    // In Qt 6 QStringList is QList<QString>, and this full specialization takes precedence over
    // the QList rule above.
    static QJsonValue encode(const QStringList& v) { return QJsonArray::fromStringList(v); }
};

template <typename T>
struct Encode<std::map<QString, T>> {
    static QJsonValue encode(const std::map<QString, T>& v)
    {
        QJsonObject out;
        for (const auto& [key, item] : v) {
            // An empty optional item keeps its key, with a null value.
            out.insert(key, Encode<T>::encode(item));
        }
        return out;
    }
};

template <typename T>
struct Encode<QMap<QString, T>> {
    static QJsonValue encode(const QMap<QString, T>& v)
    {
        QJsonObject out;
        // Iterators are needed to reach the keys, since a range-for over a QMap yields values
        // only.
        for (auto it = v.begin(); it != v.end(); ++it) {
            out.insert(it.key(), Encode<T>::encode(it.value()));
        }
        return out;
    }
};

} // namespace cvl::json
