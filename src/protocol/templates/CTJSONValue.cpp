#include "protocol/templates/CTJSONValue.h"

#include "support/json/JsonEncoder.h"
#include "support/text/Trim.h"

#include <QJsonArray>
#include <QJsonObject>

CTJSONValue::CTJSONValue(QString text)
    : m_value(std::move(text))
{
}

CTJSONValue::CTJSONValue(const char16_t* text)
    : m_value(QString::fromUtf16(text))
{
}

CTJSONValue CTJSONValue::boolean(bool value)
{
    CTJSONValue out;
    out.m_value = value;
    return out;
}

CTJSONValue CTJSONValue::integer(qint64 value)
{
    CTJSONValue out;
    out.m_value = value;
    return out;
}

CTJSONValue CTJSONValue::floatingPoint(double value)
{
    CTJSONValue out;
    out.m_value = value;
    return out;
}

CTJSONValue CTJSONValue::string(QString value)
{
    return CTJSONValue(std::move(value));
}

CTJSONValue CTJSONValue::array(Array elements)
{
    CTJSONValue out;
    out.m_value = std::move(elements);
    return out;
}

CTJSONValue CTJSONValue::object(Object members)
{
    CTJSONValue out;
    out.m_value = std::move(members);
    return out;
}

CTJSONValue::Kind CTJSONValue::kind() const
{
    switch (m_value.index()) {
    case 1:
        return Kind::boolean;
    case 2:
        return Kind::integer;
    case 3:
        return Kind::floatingPoint;
    case 4:
        return Kind::string;
    case 5:
        return Kind::array;
    case 6:
        return Kind::object;
    default:
        return Kind::null;
    }
}

std::optional<bool> CTJSONValue::boolValue() const
{
    if (const auto* value = std::get_if<bool>(&m_value)) {
        return *value;
    }
    return std::nullopt;
}

std::optional<qint64> CTJSONValue::intValue() const
{
    if (const auto* value = std::get_if<qint64>(&m_value)) {
        return *value;
    }
    return std::nullopt;
}

std::optional<double> CTJSONValue::doubleValue() const
{
    if (const auto* value = std::get_if<double>(&m_value)) {
        return *value;
    }
    return std::nullopt;
}

std::optional<QString> CTJSONValue::stringValue() const
{
    if (const auto* value = std::get_if<QString>(&m_value)) {
        return *value;
    }
    return std::nullopt;
}

const CTJSONValue::Array* CTJSONValue::arrayValue() const
{
    return std::get_if<Array>(&m_value);
}

const CTJSONValue::Object* CTJSONValue::objectValue() const
{
    return std::get_if<Object>(&m_value);
}

bool CTJSONValue::hasContent() const
{
    switch (kind()) {
    case Kind::null:
        return false;
    case Kind::string:
        return !cvl::text::isBlank(std::get<QString>(m_value));
    case Kind::object:
        return !std::get<Object>(m_value).empty();
    case Kind::boolean:
    case Kind::integer:
    case Kind::floatingPoint:
    case Kind::array:
        return true;
    }
    return false;
}

bool CTJSONValue::operator==(const CTJSONValue& other) const
{
    // The variant compares the alternative first, then the payload with its own ==: IEEE for
    // doubles, in order for arrays, by sorted key for objects (so member order never counts).
    return m_value == other.m_value;
}

CTJSONValue CTJSONValue::fromJson(const cvl::json::Value& value)
{
    const QJsonValue& json = value.json();
    switch (json.type()) {
    case QJsonValue::Null:
        return {};
    case QJsonValue::Bool:
        return boolean(json.toBool());
    case QJsonValue::Double: {
        // Two different fallbacks tell "holds a 64-bit integer" from "does not" without a sentinel
        // that is itself a valid integer.
        const qint64 first = json.toInteger(0);
        const qint64 second = json.toInteger(1);
        if (first == second) {
            return integer(first);
        }
        return floatingPoint(json.toDouble());
    }
    case QJsonValue::String:
        return string(json.toString());
    case QJsonValue::Array: {
        const cvl::json::Array source = value.toArray();
        Array elements;
        elements.reserve(static_cast<size_t>(source.size()));
        for (qsizetype i = 0; i < source.size(); ++i) {
            elements.push_back(fromJson(source.at(i)));
        }
        return array(std::move(elements));
    }
    case QJsonValue::Object: {
        const cvl::json::Object source = value.toObject();
        Object members;
        for (const QString& key : source.keys()) {
            members.emplace(key, fromJson(source.raw(key)));
        }
        return object(std::move(members));
    }
    case QJsonValue::Undefined:
        break;
    }
    throw cvl::json::DecodingError(cvl::json::DecodingError::Kind::typeMismatch, value.codingPath(),
        QStringLiteral("Unsupported CT JSON fingerprint value."));
}

QJsonValue CTJSONValue::toJson() const
{
    switch (kind()) {
    case Kind::null:
        return QJsonValue(QJsonValue::Null);
    case Kind::boolean:
        return std::get<bool>(m_value);
    case Kind::integer:
        return QJsonValue(std::get<qint64>(m_value));
    case Kind::floatingPoint:
        return cvl::json::encode(std::get<double>(m_value));
    case Kind::string:
        return std::get<QString>(m_value);
    case Kind::array: {
        QJsonArray out;
        for (const CTJSONValue& element : std::get<Array>(m_value)) {
            out.append(element.toJson());
        }
        return out;
    }
    case Kind::object: {
        QJsonObject out;
        for (const auto& [key, member] : std::get<Object>(m_value)) {
            out.insert(key, member.toJson());
        }
        return out;
    }
    }
    return QJsonValue(QJsonValue::Null);
}
