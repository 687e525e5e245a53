#pragma once

#include <QString>
#include <QtGlobal>

namespace cvl::text {

// Number texts for files, protocols and logs. They never depend on the C locale or on QLocale's
// default: the decimal separator is always ".", there is no grouping, and no exponent is used.
// Values that are not finite give "nan", "inf" or "-inf" in every function below.
//
// The decimal rounding is that of the exact binary value, to nearest (an exact tie, such as 0.125
// to two digits, goes to the even digit: "0.12"). A result that rounds to zero never carries a
// minus sign: -0.001 to two digits is "0", not "-0".

// `value` with at most `maxFractionDigits` fraction digits (negative counts as 0) and no trailing
// zeros or trailing point: the shortest text that reads back as `value` when that fits, otherwise
// `value` rounded. formatNumber(0.1 + 0.2, 20) is "0.30000000000000004", formatNumber(2.0, 3) is
// "2", formatNumber(1.005, 2) is "1" (1.005 is stored just below itself).
[[nodiscard]] QString formatNumber(double value, int maxFractionDigits);

[[nodiscard]] QString formatInteger(qint64 value);

// `value` rounded to exactly `digits` fraction digits (negative counts as 0, more than 100 as 100);
// formatFixed(2.5, 2) is "2.50".
[[nodiscard]] QString formatFixed(double value, int digits);

} // namespace cvl::text
