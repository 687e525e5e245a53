#pragma once

// An engine value of open shape (the cues summary of a build result, the protected tracks of a stem
// match). Unlike the custom-template value, every JSON number is a double here: the engine's
// counters are read through intValue, which also accepts decimal text.

#include "support/json/JsonDecoder.h"

#include <QJsonValue>
#include <QString>

#include <map>
#include <optional>
#include <variant>
#include <vector>

class EngineLooseJSONValue {
public:
    enum class Kind { string, number, boolean, object, array, null };

    using Object = std::map<QString, EngineLooseJSONValue>;
    using Array = std::vector<EngineLooseJSONValue>;

    // The null case.
    EngineLooseJSONValue() = default;

    static EngineLooseJSONValue null() { return {}; }
    static EngineLooseJSONValue string(QString value);
    static EngineLooseJSONValue number(double value);
    static EngineLooseJSONValue boolean(bool value);
    static EngineLooseJSONValue object(Object members);
    static EngineLooseJSONValue array(Array elements);

    [[nodiscard]] Kind kind() const;
    [[nodiscard]] bool isNull() const { return kind() == Kind::null; }

    [[nodiscard]] std::optional<QString> stringValue() const;
    [[nodiscard]] std::optional<double> numberValue() const;
    [[nodiscard]] std::optional<bool> boolValue() const;
    [[nodiscard]] const Object* objectValue() const;
    [[nodiscard]] const Array* arrayValue() const;

    // A number truncated toward zero, or a text that is exactly a signed decimal integer; nothing
    // for every other value, and nothing for a number that is not finite or lies outside 64 bits.
    [[nodiscard]] std::optional<qint64> intValue() const;

    // Same case and equal payload; numbers by IEEE equality; object member order never counts.
    bool operator==(const EngineLooseJSONValue& other) const;

    static EngineLooseJSONValue fromJson(const cvl::json::Value& value);
    // A non-finite number fails with cvl::json::EncodingError.
    [[nodiscard]] QJsonValue toJson() const;

private:
    std::variant<std::monostate, QString, double, bool, Object, Array> m_value;
};
