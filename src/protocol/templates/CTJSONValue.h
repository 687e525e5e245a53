#pragma once

// A JSON value whose shape only the engine decides: template and question-set fingerprints, and the
// free-form metadata of song-structure questions. The application never interprets one; it keeps
// what it received and sends it back unchanged, so decoding keeps every case apart (an integer is
// not a double, a string "1" is not a number) and equality is exact.

#include "support/json/LooseJsonValue.h"

class CTJSONValue : public cvl::json::LooseValue<CTJSONValue, true> {
public:
    enum class Kind { null, boolean, integer, floatingPoint, string, array, object };

    // The null case.
    CTJSONValue() = default;
    // A text gives the string case.
    CTJSONValue(QString text); // NOLINT(google-explicit-constructor)
    CTJSONValue(const char16_t* text); // NOLINT(google-explicit-constructor)

    static CTJSONValue null() { return {}; }
    static CTJSONValue boolean(bool value) { return make(value); }
    static CTJSONValue integer(qint64 value) { return make(value); }
    static CTJSONValue floatingPoint(double value) { return make(value); }
    static CTJSONValue string(QString value) { return make(std::move(value)); }
    static CTJSONValue array(Array elements) { return make(std::move(elements)); }
    static CTJSONValue object(Object members) { return make(std::move(members)); }

    [[nodiscard]] Kind kind() const;

    // The payload when the value holds that case, otherwise nothing.
    [[nodiscard]] std::optional<qint64> intValue() const { return payload<qint64>(); }
    [[nodiscard]] std::optional<double> doubleValue() const { return payload<double>(); }

    // False for null, a blank text and an empty object; an empty array counts as content.
    [[nodiscard]] bool hasContent() const;

private:
    friend class cvl::json::LooseValue<CTJSONValue, true>;
    [[noreturn]] static void failUnsupported(const cvl::json::Value& value);
};
