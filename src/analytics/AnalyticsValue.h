#pragma once

// One analytics property value: a text, a 64-bit integer, a double or a boolean, and nothing
// else, so every value reaches the service as a plain JSON scalar.
//
// Values are built from their payload: AnalyticsValue(u"x"_s), AnalyticsValue(3),
// AnalyticsValue(2.5), AnalyticsValue(true). A string literal of char does not convert (it would
// otherwise silently become a boolean).

#include "analytics/AnalyticsProperty.h"

#include <QString>
#include <QVariant>

#include <concepts>
#include <map>
#include <variant>

class AnalyticsValue {
public:
    // The cases, in their declared order: string, int, double, bool.
    enum class Kind { string, integer, real, boolean };

    AnalyticsValue(QString text) // NOLINT(google-explicit-constructor)
        : m_value(std::move(text))
    {
    }

    template <typename T>
    requires(std::integral<T> && !std::same_as<T, bool>) AnalyticsValue(T number) // NOLINT(google-explicit-constructor)
        : m_value(static_cast<qint64>(number))
    {
    }

    AnalyticsValue(double number) // NOLINT(google-explicit-constructor)
        : m_value(number)
    {
    }

    template <typename T>
    requires std::same_as<T, bool> AnalyticsValue(T flag) // NOLINT(google-explicit-constructor)
        : m_value(flag)
    {
    }

    AnalyticsValue(const char*) = delete;

    [[nodiscard]] Kind kind() const { return static_cast<Kind>(m_value.index()); }
    [[nodiscard]] const QString* string() const { return std::get_if<QString>(&m_value); }
    [[nodiscard]] const qint64* integer() const { return std::get_if<qint64>(&m_value); }
    [[nodiscard]] const double* real() const { return std::get_if<double>(&m_value); }
    [[nodiscard]] const bool* boolean() const { return std::get_if<bool>(&m_value); }

    // The plain value handed to the analytics client: QString, qint64, double or bool.
    [[nodiscard]] QVariant toVariant() const;

    // Same case and equal payload; doubles compare as doubles, so NaN equals nothing.
    bool operator==(const AnalyticsValue&) const = default;

private:
    std::variant<QString, qint64, double, bool> m_value;
};

// The properties of one event, each key at most once. A sender adds to it with
// insert_or_assign, so a later value for a key replaces the earlier one.
using AnalyticsProperties = std::map<AnalyticsProperty, AnalyticsValue>;
