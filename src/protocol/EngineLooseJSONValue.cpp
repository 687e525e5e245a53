#include "protocol/EngineLooseJSONValue.h"

#include "support/text/NumberConversion.h"

EngineLooseJSONValue::Kind EngineLooseJSONValue::kind() const
{
    return std::visit(
        [](const auto& payload) {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, QString>) {
                return Kind::string;
            } else if constexpr (std::is_same_v<T, double>) {
                return Kind::number;
            } else if constexpr (std::is_same_v<T, bool>) {
                return Kind::boolean;
            } else if constexpr (std::is_same_v<T, Object>) {
                return Kind::object;
            } else if constexpr (std::is_same_v<T, Array>) {
                return Kind::array;
            } else {
                // Numbers are read as doubles only, so no integer is ever held.
                return Kind::null;
            }
        },
        storage());
}

std::optional<qint64> EngineLooseJSONValue::intValue() const
{
    if (const auto number = numberValue()) {
        // A plain cast of NaN, an infinity or 1e300 is undefined behaviour; these have no integer.
        return cvl::text::toInt64(*number);
    }
    if (const auto text = stringValue()) {
        return cvl::text::parseInt64Strict(*text);
    }
    return std::nullopt;
}

void EngineLooseJSONValue::failUnsupported(const cvl::json::Value& value)
{
    value.fail(QStringLiteral("Unsupported JSON value in engine payload."));
}
