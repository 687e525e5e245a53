#pragma once

// The common body of the JSON values of open shape (values a peer decides and the application
// carries, compares and writes back): their storage, reading, writing and equality. Each such
// type derives from it, naming itself, and keeps its own vocabulary of cases and accessors.
//
// `integersApart` says how a JSON number is read: as an integer when it is a 64-bit integer and as a
// double otherwise, or always as a double.

#include "support/json/DecodingError.h"
#include "support/json/JsonDecoder.h"
#include "support/json/JsonEncoder.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace cvl::json {

template <typename Derived, bool integersApart>
class LooseValue {
public:
    using Array = std::vector<Derived>;
    using Object = std::map<QString, Derived>;

    [[nodiscard]] bool isNull() const { return std::holds_alternative<std::monostate>(m_value); }
    [[nodiscard]] std::optional<bool> boolValue() const { return payload<bool>(); }
    [[nodiscard]] std::optional<QString> stringValue() const { return payload<QString>(); }
    [[nodiscard]] const Array* arrayValue() const { return std::get_if<Array>(&m_value); }
    [[nodiscard]] const Object* objectValue() const { return std::get_if<Object>(&m_value); }

    // Same case and equal payload: doubles by IEEE equality (NaN equals nothing, and an integer never
    // equals a double of the same amount), arrays in order, objects by sorted key (so member order
    // never counts).
    friend bool operator==(const Derived& a, const Derived& b) { return a.m_value == b.m_value; }

    // Reads any JSON value in place; the derived type says how a value JSON cannot hold fails.
    static Derived fromJson(const Value& value)
    {
        const QJsonValue& json = value.json();
        switch (json.type()) {
        case QJsonValue::Null:
            return {};
        case QJsonValue::Bool:
            return make(json.toBool());
        case QJsonValue::Double:
            if constexpr (integersApart) {
                // Two different fallbacks tell "holds a 64-bit integer" from "does not" without a
                // sentinel that is itself a valid integer.
                const qint64 first = json.toInteger(0);
                if (first == json.toInteger(1)) {
                    return make(first);
                }
                return make(json.toDouble());
            } else {
                return make(value.toDouble());
            }
        case QJsonValue::String:
            return make(json.toString());
        case QJsonValue::Array: {
            const json::Array source = value.toArray();
            Array elements;
            elements.reserve(static_cast<size_t>(source.size()));
            for (qsizetype i = 0; i < source.size(); ++i) {
                elements.push_back(fromJson(source.at(i)));
            }
            return make(std::move(elements));
        }
        case QJsonValue::Object: {
            const json::Object source = value.toObject();
            Object members;
            for (const QString& key : source.keys()) {
                members.emplace(key, fromJson(source.raw(key)));
            }
            return make(std::move(members));
        }
        case QJsonValue::Undefined:
            break;
        }
        Derived::failUnsupported(value);
    }

    // A non-finite double fails with EncodingError.
    [[nodiscard]] QJsonValue toJson() const
    {
        return std::visit(
            [](const auto& payload) -> QJsonValue {
                using T = std::decay_t<decltype(payload)>;
                if constexpr (std::is_same_v<T, std::monostate>) {
                    return QJsonValue(QJsonValue::Null);
                } else if constexpr (std::is_same_v<T, double>) {
                    return encode(payload);
                } else if constexpr (std::is_same_v<T, Array>) {
                    QJsonArray out;
                    for (const Derived& element : payload) {
                        out.append(element.toJson());
                    }
                    return out;
                } else if constexpr (std::is_same_v<T, Object>) {
                    QJsonObject out;
                    for (const auto& [key, member] : payload) {
                        out.insert(key, member.toJson());
                    }
                    return out;
                } else {
                    return QJsonValue(payload);
                }
            },
            m_value);
    }

protected:
    // The cases in this order; a type that reads every number as a double never holds an integer.
    using Storage = std::variant<std::monostate, bool, qint64, double, QString, Array, Object>;

    template <typename T> static Derived make(T payload)
    {
        Derived out;
        out.m_value = std::move(payload);
        return out;
    }
    template <typename T> [[nodiscard]] std::optional<T> payload() const
    {
        if (const auto* value = std::get_if<T>(&m_value)) {
            return *value;
        }
        return std::nullopt;
    }
    [[nodiscard]] const Storage& storage() const { return m_value; }

private:
    Storage m_value;
};

} // namespace cvl::json
