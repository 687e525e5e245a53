#pragma once

// Strict JSON decoding over QJsonValue with a coding path.
//
// Records decode themselves with `static T fromJson(const cvl::json::Value&)`; the cursors below
// give each read a path so that errors say where they happened, and keep the three failure kinds
// apart: a key that is missing, a key that holds null, and a value of the wrong JSON type.
// Nothing is coerced: a string is never read as a number or a boolean, integers must be whole.

#include "support/json/DecodingError.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <concepts>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace cvl::json {

class Object;
class Array;
namespace detail {
struct PreparedJsonText;
}

// Coding paths, within one parsed document, of numbers whose written value is not an integer
// although the document reader stores them as one (see Value::parse).
using InexactNumbers = std::shared_ptr<const QSet<QStringList>>;

template <typename T, typename Enable = void>
struct Decode;

class Value {
public:
    Value() = default;
    explicit Value(QJsonValue value, QStringList codingPath = {});

    // Parses JSON text (any top-level value). Invalid text fails with dataCorrupted. A lone
    // surrogate escape ("\ud800") reads as U+FFFD, and a number written as a fraction or out of
    // the 64-bit range keeps no integer value even where its double is whole.
    static Value parse(const QByteArray& bytes);

    [[nodiscard]] const QJsonValue& json() const { return m_value; }
    [[nodiscard]] const QStringList& codingPath() const { return m_path; }

    [[nodiscard]] bool isNull() const { return m_value.isNull() || m_value.isUndefined(); }
    [[nodiscard]] bool isString() const { return m_value.isString(); }
    [[nodiscard]] bool isBool() const { return m_value.isBool(); }
    [[nodiscard]] bool isNumber() const { return m_value.isDouble(); }
    [[nodiscard]] bool isObject() const { return m_value.isObject(); }
    [[nodiscard]] bool isArray() const { return m_value.isArray(); }

    // Each read fails with valueNotFound on null and typeMismatch on another JSON type.
    [[nodiscard]] QString toString() const;  // lone surrogates read as U+FFFD
    [[nodiscard]] bool toBool() const;
    [[nodiscard]] double toDouble() const;   // finite numbers only
    [[nodiscard]] qint64 toInt64() const;    // whole numbers in range only: 2.5 fails
    [[nodiscard]] int toInt() const;
    [[nodiscard]] Object toObject() const;
    [[nodiscard]] Array toArray() const;

    template <typename T>
    [[nodiscard]] T as() const { return Decode<T>::decode(*this); }

    // A dataCorrupted failure at this value's path with the caller's description.
    [[noreturn]] void fail(const QString& description) const;
    [[noreturn]] void failTypeMismatch(const QString& expectedType) const;

    // "a string", "a number", ... as used in type-mismatch descriptions.
    [[nodiscard]] QString foundTypeDescription() const;

private:
    friend class Object;
    friend class Array;
    Value(QJsonValue value, QStringList codingPath, InexactNumbers inexact);
    // The document's value with the numbers the preparation replaced put back and marked.
    static Value finishParse(const QJsonValue& parsed, const detail::PreparedJsonText& prepared);

    QJsonValue m_value;
    QStringList m_path;
    InexactNumbers m_inexact;
};

class Object {
public:
    Object() = default;
    Object(QJsonObject object, QStringList codingPath);

    [[nodiscard]] const QJsonObject& json() const { return m_object; }
    [[nodiscard]] const QStringList& codingPath() const { return m_path; }
    [[nodiscard]] QStringList keys() const { return m_object.keys(); }

    // True when the key is present, whatever it holds (null included).
    [[nodiscard]] bool contains(const QString& key) const { return m_object.contains(key); }
    // True when the key is present and not null.
    [[nodiscard]] bool hasValue(const QString& key) const;

    // Required key: missing fails with keyNotFound, null with valueNotFound.
    [[nodiscard]] Value at(const QString& key) const;
    // Optional key: missing or null gives no value.
    [[nodiscard]] std::optional<Value> optional(const QString& key) const;
    // The value under the key even when missing or null (for records with their own rules).
    [[nodiscard]] Value raw(const QString& key) const;

    template <typename T>
    [[nodiscard]] T get(const QString& key) const { return at(key).template as<T>(); }

    template <typename T>
    [[nodiscard]] std::optional<T> getOptional(const QString& key) const
    {
        if (auto value = optional(key)) {
            return value->template as<T>();
        }
        return std::nullopt;
    }

    // Missing or null gives the fallback; a present value of the wrong type still fails.
    template <typename T>
    [[nodiscard]] T getOr(const QString& key, T fallback) const
    {
        if (auto value = optional(key)) {
            return value->template as<T>();
        }
        return fallback;
    }

    [[noreturn]] void fail(const QString& description) const;
    [[noreturn]] void failKey(const QString& key, const QString& description) const;

private:
    friend class Value;
    Object(QJsonObject object, QStringList codingPath, InexactNumbers inexact);

    QJsonObject m_object;
    QStringList m_path;
    InexactNumbers m_inexact;
};

class Array {
public:
    Array() = default;
    Array(QJsonArray array, QStringList codingPath);

    [[nodiscard]] const QJsonArray& json() const { return m_array; }
    [[nodiscard]] const QStringList& codingPath() const { return m_path; }
    [[nodiscard]] qsizetype size() const { return m_array.size(); }
    [[nodiscard]] bool isEmpty() const { return m_array.isEmpty(); }
    [[nodiscard]] Value at(qsizetype index) const;

    template <typename T>
    [[nodiscard]] std::vector<T> toVector() const
    {
        std::vector<T> out;
        out.reserve(static_cast<size_t>(m_array.size()));
        for (qsizetype i = 0; i < m_array.size(); ++i) {
            out.push_back(at(i).template as<T>());
        }
        return out;
    }

private:
    friend class Value;
    Array(QJsonArray array, QStringList codingPath, InexactNumbers inexact);

    QJsonArray m_array;
    QStringList m_path;
    InexactNumbers m_inexact;
};

// Decodes a whole document: parse, then T::fromJson (or the built-in rule for T).
template <typename T>
T decode(const QByteArray& bytes)
{
    return Value::parse(bytes).as<T>();
}

template <typename T>
T decode(const QJsonValue& value)
{
    return Value(value).as<T>();
}

// ---- decoding rules ------------------------------------------------------------------------

template <typename T>
concept SelfDecoding = requires(const Value& v) {
    { T::fromJson(v) } -> std::convertible_to<T>;
};

template <typename T>
struct Decode<T, std::enable_if_t<SelfDecoding<T>>> {
    static T decode(const Value& v) { return T::fromJson(v); }
};

template <>
struct Decode<QString> {
    static QString decode(const Value& v) { return v.toString(); }
};

template <>
struct Decode<bool> {
    static bool decode(const Value& v) { return v.toBool(); }
};

template <>
struct Decode<double> {
    static double decode(const Value& v) { return v.toDouble(); }
};

template <>
struct Decode<qint64> {
    static qint64 decode(const Value& v) { return v.toInt64(); }
};

template <>
struct Decode<int> {
    static int decode(const Value& v) { return v.toInt(); }
};

template <>
struct Decode<QJsonValue> {
    static QJsonValue decode(const Value& v) { return v.json(); }
};

template <>
struct Decode<QJsonObject> {
    static QJsonObject decode(const Value& v);
};

// Strict RFC 3339 date-time, fraction optional.
template <>
struct Decode<QDateTime> {
    static QDateTime decode(const Value& v);
};

// 36-character UUID text, either case.
template <>
struct Decode<QUuid> {
    static QUuid decode(const Value& v);
};

template <typename T>
struct Decode<std::optional<T>> {
    static std::optional<T> decode(const Value& v)
    {
        if (v.isNull()) {
            return std::nullopt;
        }
        return v.as<T>();
    }
};

template <typename T>
struct Decode<std::vector<T>> {
    static std::vector<T> decode(const Value& v) { return v.toArray().template toVector<T>(); }
};

template <typename T>
struct Decode<QList<T>> {
    static QList<T> decode(const Value& v)
    {
        const Array array = v.toArray();
        QList<T> out;
        out.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            out.append(array.at(i).template as<T>());
        }
        return out;
    }
};

QStringList childPath(const QStringList& path, const QString& key);

template <typename T>
struct Decode<std::map<QString, T>> {
    static std::map<QString, T> decode(const Value& v)
    {
        const Object object = v.toObject();
        std::map<QString, T> out;
        for (auto it = object.json().begin(); it != object.json().end(); ++it) {
            out.emplace(it.key(), object.raw(it.key()).template as<T>());
        }
        return out;
    }
};

template <typename T>
struct Decode<QMap<QString, T>> {
    static QMap<QString, T> decode(const Value& v)
    {
        const Object object = v.toObject();
        QMap<QString, T> out;
        for (auto it = object.json().begin(); it != object.json().end(); ++it) {
            out.insert(it.key(), object.raw(it.key()).template as<T>());
        }
        return out;
    }
};

} // namespace cvl::json
