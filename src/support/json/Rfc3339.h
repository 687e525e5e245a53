#pragma once

// Internet date-time (RFC 3339) reading and writing. Qt's ISO reader accepts forms the engine and
// the stored files must reject (a date alone, no zone, a space for "T"), so this one is strict:
// YYYY-MM-DDThh:mm:ss[.fraction](Z|+hh:mm|-hh:mm), upper-case "T" and "Z".

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace cvl::json {

enum class FractionRule { optional, required, forbidden };

// The instant in UTC, or no value when the text is not a valid date-time under the rule or its
// instant falls outside UTC years 1 to 9999 (which the writers below could not print back).
// Fractions of up to nine digits are read; the instant keeps millisecond precision.
std::optional<QDateTime> parseRfc3339(QStringView text, FractionRule rule = FractionRule::optional);

// "2024-05-01T09:30:00Z": UTC, whole seconds (a fraction is dropped, not rounded).
QString formatRfc3339Utc(const QDateTime& date);

// "2024-05-01T09:30:00.123Z": UTC with milliseconds.
QString formatRfc3339UtcMilliseconds(const QDateTime& date);

} // namespace cvl::json
