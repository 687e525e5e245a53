#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace cvl::text {

// `date` as a list of the language of `locale` writes a moment: its medium date and short time in
// the local time zone ("Dec 15, 2024, 3:04 PM", "15 dic 2024, 15:04"), month names in that language
// whatever the system's. The formatters are made once per language and kept: main thread only.
[[nodiscard]] QString mediumDateShortTimeText(const QDateTime& date, const QLocale& locale);

} // namespace cvl::text
