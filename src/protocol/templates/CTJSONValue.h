#pragma once

// A JSON value whose shape only the engine decides: template and question-set fingerprints, and the
// free-form metadata of song-structure questions. The application never interprets one; it keeps
// what it received and sends it back unchanged, so decoding keeps every case apart (an integer is
// not a double, a string "1" is not a number) and equality is exact.

#include "support/json/JsonDecoder.h"

#include <QJsonValue>
#include <QString>

#include <map>
#include <optional>
#include <variant>
#include <vector>

class CTJSONValue {
public:
    enum class Kind { null, boolean, integer, floatingPoint, string, array, object };

    using Array = std::vector<CTJSONValue>;
    using Object = std::map<QString, CTJSONValue>;

    // The null case.
    CTJSONValue() = default;
    // A text gives the string case.
    CTJSONValue(QString text); // NOLINT(google-explicit-constructor)
    CTJSONValue(const char16_t* text); // NOLINT(google-explicit-constructor)

    static CTJSONValue null() { return {}; }
    static CTJSONValue boolean(bool value);
    static CTJSONValue integer(qint64 value);
    static CTJSONValue floatingPoint(double value);
    static CTJSONValue string(QString value);
    static CTJSONValue array(Array elements);
    static CTJSONValue object(Object members);

    [[nodiscard]] Kind kind() const;
    [[nodiscard]] bool isNull() const { return kind() == Kind::null; }

    // The payload when the value holds that case, otherwise nothing.
    [[nodiscard]] std::optional<bool> boolValue() const;
    [[nodiscard]] std::optional<qint64> intValue() const;
    [[nodiscard]] std::optional<double> doubleValue() const;
    [[nodiscard]] std::optional<QString> stringValue() const;
    [[nodiscard]] const Array* arrayValue() const;
    [[nodiscard]] const Object* objectValue() const;

    // False for null, a blank text and an empty object; an empty array counts as content.
    [[nodiscard]] bool hasContent() const;

    // Same case and equal payload; doubles by IEEE equality, so NaN equals nothing and an integer
    // never equals a double of the same amount.
    bool operator==(const CTJSONValue& other) const;

    // Reads the value in place; fails (type mismatch) only for a value JSON cannot hold.
    static CTJSONValue fromJson(const cvl::json::Value& value);
    // A non-finite double fails with cvl::json::EncodingError.
    [[nodiscard]] QJsonValue toJson() const;

private:
    std::variant<std::monostate, bool, qint64, double, QString, Array, Object> m_value;
};
