/*
 * Formats a moment through ICU with a formatter cached per locale name, falling back to Qt's short
 * format when ICU supplies none.
 */
#include "support/text/DateTimeText.h"

#include <QHash>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace cvl::text {

QString mediumDateShortTimeText(const QDateTime& date, const QLocale& locale)
{
    static QHash<QString, std::shared_ptr<icu::DateFormat>> formatters;
    // A reference into the cache, so the reset below fills the entry; one left null is tried again
    // next call.
    std::shared_ptr<icu::DateFormat>& formatter = formatters[locale.name()];
    if (!formatter) {
        formatter.reset(icu::DateFormat::createDateTimeInstance(
            icu::DateFormat::kMedium, icu::DateFormat::kShort, icu::Locale(locale.name().toUtf8().constData())));
    }
    if (!formatter) {
        return locale.toString(date.toLocalTime(), QLocale::ShortFormat);
    }
    icu::UnicodeString text;
    formatter->format(static_cast<UDate>(date.toMSecsSinceEpoch()), text);
    // The length is passed because ICU's buffer need not be null-terminated.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace cvl::text
