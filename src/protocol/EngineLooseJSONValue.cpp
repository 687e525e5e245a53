#include "protocol/EngineLooseJSONValue.h"

#include "support/json/JsonEncoder.h"
#include "support/text/NumberConversion.h"

#include <QJsonArray>
#include <QJsonObject>

EngineLooseJSONValue EngineLooseJSONValue::string(QString value)
{
    EngineLooseJSONValue out;
    out.m_value = std::move(value);
    return out;
}

EngineLooseJSONValue EngineLooseJSONValue::number(double value)
{
    EngineLooseJSONValue out;
    out.m_value = value;
    return out;
}

EngineLooseJSONValue EngineLooseJSONValue::boolean(bool value)
{
    EngineLooseJSONValue out;
    out.m_value = value;
    return out;
}

EngineLooseJSONValue EngineLooseJSONValue::object(Object members)
{
    EngineLooseJSONValue out;
    out.m_value = std::move(members);
    return out;
}

EngineLooseJSONValue EngineLooseJSONValue::array(Array elements)
{
    EngineLooseJSONValue out;
    out.m_value = std::move(elements);
    return out;
}

EngineLooseJSONValue::Kind EngineLooseJSONValue::kind() const
{
    switch (m_value.index()) {
    case 1:
        return Kind::string;
    case 2:
        return Kind::number;
    case 3:
        return Kind::boolean;
    case 4:
        return Kind::object;
    case 5:
        return Kind::array;
    default:
        return Kind::null;
    }
}

std::optional<QString> EngineLooseJSONValue::stringValue() const
{
    if (const auto* value = std::get_if<QString>(&m_value)) {
        return *value;
    }
    return std::nullopt;
}

std::optional<double> EngineLooseJSONValue::numberValue() const
{
    if (const auto* value = std::get_if<double>(&m_value)) {
        return *value;
    }
    return std::nullopt;
}

std::optional<bool> EngineLooseJSONValue::boolValue() const
{
    if (const auto* value = std::get_if<bool>(&m_value)) {
        return *value;
    }
    return std::nullopt;
}

const EngineLooseJSONValue::Object* EngineLooseJSONValue::objectValue() const
{
    return std::get_if<Object>(&m_value);
}

const EngineLooseJSONValue::Array* EngineLooseJSONValue::arrayValue() const
{
    return std::get_if<Array>(&m_value);
}

std::optional<qint64> EngineLooseJSONValue::intValue() const
{
    if (const auto* number = std::get_if<double>(&m_value)) {
        // A plain cast of NaN, an infinity or 1e300 is undefined behaviour; these have no integer.
        return cvl::text::toInt64(*number);
    }
    if (const auto* text = std::get_if<QString>(&m_value)) {
        return cvl::text::parseInt64Strict(*text);
    }
    return std::nullopt;
}

bool EngineLooseJSONValue::operator==(const EngineLooseJSONValue& other) const
{
    return m_value == other.m_value;
}

EngineLooseJSONValue EngineLooseJSONValue::fromJson(const cvl::json::Value& value)
{
    const QJsonValue& json = value.json();
    switch (json.type()) {
    case QJsonValue::Null:
        return {};
    case QJsonValue::String:
        return string(json.toString());
    case QJsonValue::Bool:
        return boolean(json.toBool());
    case QJsonValue::Double:
        return number(value.toDouble());
    case QJsonValue::Object: {
        const cvl::json::Object source = value.toObject();
        Object members;
        for (const QString& key : source.keys()) {
            members.emplace(key, fromJson(source.raw(key)));
        }
        return object(std::move(members));
    }
    case QJsonValue::Array: {
        const cvl::json::Array source = value.toArray();
        Array elements;
        elements.reserve(static_cast<size_t>(source.size()));
        for (qsizetype i = 0; i < source.size(); ++i) {
            elements.push_back(fromJson(source.at(i)));
        }
        return array(std::move(elements));
    }
    case QJsonValue::Undefined:
        break;
    }
    value.fail(QStringLiteral("Unsupported JSON value in engine payload."));
}

QJsonValue EngineLooseJSONValue::toJson() const
{
    switch (kind()) {
    case Kind::null:
        return QJsonValue(QJsonValue::Null);
    case Kind::string:
        return std::get<QString>(m_value);
    case Kind::number:
        return cvl::json::encode(std::get<double>(m_value));
    case Kind::boolean:
        return std::get<bool>(m_value);
    case Kind::object: {
        QJsonObject out;
        for (const auto& [key, member] : std::get<Object>(m_value)) {
            out.insert(key, member.toJson());
        }
        return out;
    }
    case Kind::array: {
        QJsonArray out;
        for (const EngineLooseJSONValue& element : std::get<Array>(m_value)) {
            out.append(element.toJson());
        }
        return out;
    }
    }
    return QJsonValue(QJsonValue::Null);
}
