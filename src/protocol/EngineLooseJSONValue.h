#pragma once

// An engine value of open shape (the cues summary of a build result, the protected tracks of a stem
// match). Unlike the custom-template value, every JSON number is a double here: the engine's
// counters are read through intValue, which also accepts decimal text.

#include "support/json/LooseJsonValue.h"

class EngineLooseJSONValue : public cvl::json::LooseValue<EngineLooseJSONValue, false> {
public:
    enum class Kind { string, number, boolean, object, array, null };

    // The null case.
    EngineLooseJSONValue() = default;

    static EngineLooseJSONValue null() { return {}; }
    static EngineLooseJSONValue string(QString value) { return make(std::move(value)); }
    static EngineLooseJSONValue number(double value) { return make(value); }
    static EngineLooseJSONValue boolean(bool value) { return make(value); }
    static EngineLooseJSONValue object(Object members) { return make(std::move(members)); }
    static EngineLooseJSONValue array(Array elements) { return make(std::move(elements)); }

    [[nodiscard]] Kind kind() const;
    [[nodiscard]] std::optional<double> numberValue() const { return payload<double>(); }

    // A number truncated toward zero, or a text that is exactly a signed decimal integer; nothing
    // for every other value, and nothing for a number that is not finite or lies outside 64 bits.
    [[nodiscard]] std::optional<qint64> intValue() const;

private:
    friend class cvl::json::LooseValue<EngineLooseJSONValue, false>;
    [[noreturn]] static void failUnsupported(const cvl::json::Value& value);
};
