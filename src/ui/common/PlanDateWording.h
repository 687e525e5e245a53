#pragma once

// A plan's date as the screens word it: Planning Center's sort date read as an internet date-time
// and written in a language's own wording of "weekday, month day", with the year only when it is
// not this year and the time only when it is not midnight, all in UTC. The plans list words each
// plan with it, and a plan's generate screen words its plan again whenever the language changes.

#include <QDateTime>
#include <QString>

#include <optional>

namespace cvl::ui {

// The sort date read as an internet date-time (with or without fractions of a second); none for
// an empty or unreadable text.
[[nodiscard]] std::optional<QDateTime> parsePlanDate(const QString& sortDate);

// `date` worded for `localeName`, an ICU locale name ("en_US", "es"), against the wall time `now`.
// Main thread only: the formatters of the last locale are kept for the next call.
[[nodiscard]] QString formatPlanDate(const QDateTime& date, const QDateTime& now, const QString& localeName);

} // namespace cvl::ui
