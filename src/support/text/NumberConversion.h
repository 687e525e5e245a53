#pragma once

#include <QStringView>
#include <QtGlobal>

#include <optional>

namespace cvl::text {

// Guarded conversions from double: nullopt for NaN, infinities and results outside the target
// range, instead of the undefined behaviour of a plain cast. The bounds are checked on the exact
// doubles -2^63 and 2^63: note that 9223372036854775807.0 is 2^63 itself and so out of range.

// Truncates toward zero (2.9 → 2, -2.9 → -2); in range when the truncated value is in [-2^63, 2^63).
[[nodiscard]] std::optional<qint64> toInt64(double value) noexcept;

// Truncates toward zero; in range when the truncated value is in [-2^31, 2^31).
[[nodiscard]] std::optional<qint32> toInt32(double value) noexcept;

// Rounds half away from zero (2.5 → 3, -2.5 → -3), then the range check of toInt64.
[[nodiscard]] std::optional<qint64> roundToInt64(double value) noexcept;

// a + b, held at the qint64 bounds instead of overflowing.
[[nodiscard]] qint64 saturatingAdd(qint64 a, qint64 b) noexcept;

// Reads a whole text as a decimal integer: an optional single "+" or "-", then one or more ASCII
// digits (leading zeros are fine), nothing else: no spaces, point, exponent or digit grouping.
// nullopt when the text does not match or the value is outside qint64.
[[nodiscard]] std::optional<qint64> parseInt64Strict(QStringView text) noexcept;

} // namespace cvl::text
