/*
 * Wraps the variant's active payload in a QVariant of that same type.
 */
#include "analytics/AnalyticsValue.h"

QVariant AnalyticsValue::toVariant() const
{
    return std::visit([](const auto& payload) { return QVariant::fromValue(payload); }, m_value);
}
