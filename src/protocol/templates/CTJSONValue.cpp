/*
 * Builds text values, tells which case a value holds and decides whether it counts as filled in.
 * The storage and the typed accessors are inherited from LooseValue; kind() and hasContent() only
 * read through them. Both answers envelopes call hasContent() before they accept a fingerprint.
 */
#include "protocol/templates/CTJSONValue.h"

#include "support/text/Trim.h"

CTJSONValue::CTJSONValue(QString text)
{
    *this = make(std::move(text));
}

CTJSONValue::CTJSONValue(const char16_t* text)
    : CTJSONValue(QString::fromUtf16(text))
{
}

CTJSONValue::Kind CTJSONValue::kind() const
{
    return std::visit(
        [](const auto& payload) {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, bool>) {
                return Kind::boolean;
            } else if constexpr (std::is_same_v<T, qint64>) {
                return Kind::integer;
            } else if constexpr (std::is_same_v<T, double>) {
                return Kind::floatingPoint;
            } else if constexpr (std::is_same_v<T, QString>) {
                return Kind::string;
            } else if constexpr (std::is_same_v<T, Array>) {
                return Kind::array;
            } else if constexpr (std::is_same_v<T, Object>) {
                return Kind::object;
            } else {
                // Whatever no branch above names ends here, so a new alternative in the storage
                // needs its own branch or it would pass for null.
                return Kind::null;
            }
        },
        storage());
}

bool CTJSONValue::hasContent() const
{
    if (const auto text = stringValue()) {
        return !cvl::text::isBlank(*text);
    }
    if (const Object* members = objectValue()) {
        return !members->empty();
    }
    // Numbers, booleans and arrays get this far, so 0, false and [] all count as content.
    return !isNull();
}

void CTJSONValue::failUnsupported(const cvl::json::Value& value)
{
    throw cvl::json::DecodingError(cvl::json::DecodingError::Kind::typeMismatch, value.codingPath(),
        QStringLiteral("Unsupported CT JSON fingerprint value."));
}
