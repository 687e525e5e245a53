/*
 * Words a date by choosing two of three ICU formatters built together for one locale and joining
 * their texts. Text is first parsed into a QDateTime, which the caller then passes on for wording
 * together with the current time. The choice of year and time is made in UTC, and the formatters
 * are kept in a function-local static shared by later calls, so a list of rows in one language
 * builds them once.
 */
#include "ui/common/PlanDateWording.h"

#include "support/json/Rfc3339.h"

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// The length is passed along because ICU's buffer need not end in a zero; both sides hold UTF-16,
// so the units are copied without conversion.
QString toQString(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// The three formatters of one locale, made once and reused by every row.
class PlanDateFormatters {
public:
    explicit PlanDateFormatters(const QString& localeName)
        : m_localeName(localeName)
    {
        // The Gregorian calendar whatever the locale's own.
        const icu::Locale locale((localeName + u"@calendar=gregorian"_s).toUtf8().constData());
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
        if (*zone == icu::TimeZone::getUnknown()) {
            zone.reset(icu::TimeZone::createDefault());
        }
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(locale, status));
        // A skeleton only names the wanted fields; the generator picks their order and
        // punctuation, so "EEEEMMMMd" gives "Sunday, March 3" in en_US. The "h" asks for a 12-hour
        // clock in every locale.
        m_sameYear = make(generator.get(), locale, *zone, u"EEEEMMMMd");
        m_otherYear = make(generator.get(), locale, *zone, u"EEEEMMMMdyyyy");
        m_time = make(generator.get(), locale, *zone, u"hmma");
    }

    [[nodiscard]] const QString& localeName() const { return m_localeName; }

    [[nodiscard]] QString format(const QDateTime& date, bool sameYear, bool withTime) const
    {
        QString text = write(sameYear ? m_sameYear.get() : m_otherYear.get(), date);
        if (withTime) {
            text += u" • "_s + write(m_time.get(), date);
        }
        return text;
    }

private:
    static std::unique_ptr<icu::SimpleDateFormat> make(icu::DateTimePatternGenerator* generator,
        const icu::Locale& locale, const icu::TimeZone& zone, const char16_t* skeleton)
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString pattern;
        if (generator != nullptr) {
            pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
        }
        // Without a usable pattern the skeleton itself serves as one, so the fields still appear,
        // though run together as in "SundayMarch3".
        if (U_FAILURE(status) || pattern.isEmpty()) {
            status = U_ZERO_ERROR;
            pattern = icu::UnicodeString(skeleton);
        }
        auto formatter = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
        if (U_FAILURE(status)) {
            return nullptr;
        }
        // The formatter keeps its own copy of the zone, so the constructor's zone may go away
        // afterwards.
        formatter->setTimeZone(zone);
        return formatter;
    }

    static QString write(const icu::SimpleDateFormat* formatter, const QDateTime& date)
    {
        // A formatter that could not be built is null, and the date is then written in ISO form.
        if (formatter == nullptr) {
            return date.toUTC().toString(Qt::ISODate);
        }
        icu::UnicodeString text;
        formatter->format(static_cast<UDate>(date.toMSecsSinceEpoch()), text);
        return toQString(text);
    }

    QString m_localeName;
    std::unique_ptr<icu::SimpleDateFormat> m_sameYear;
    std::unique_ptr<icu::SimpleDateFormat> m_otherYear;
    std::unique_ptr<icu::SimpleDateFormat> m_time;
};

const PlanDateFormatters& formattersFor(const QString& localeName)
{
    // Main thread only, like the screen; a change of locale makes them anew.
    static std::unique_ptr<PlanDateFormatters> formatters;
    // The returned reference holds only until a call with another locale replaces the object, so
    // use it at once and don't store it.
    if (!formatters || formatters->localeName() != localeName) {
        formatters = std::make_unique<PlanDateFormatters>(localeName);
    }
    return *formatters;
}

} // namespace

namespace cvl::ui {

std::optional<QDateTime> parsePlanDate(const QString& sortDate)
{
    const QString trimmed = sortDate.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    // Each rule accepts one form only, hence two attempts: "2024-03-03T09:30:00Z" has no fraction
    // and is left to the second.
    if (auto date = cvl::json::parseRfc3339(trimmed, cvl::json::FractionRule::required)) {
        return date;
    }
    return cvl::json::parseRfc3339(trimmed, cvl::json::FractionRule::forbidden);
}

QString formatPlanDate(const QDateTime& date, const QDateTime& now, const QString& localeName)
{
    // Both years are taken in UTC: 2024-12-31T23:30-02:00 is 01:30 on 1 January 2025 and counts as
    // 2025. Seconds don't matter for the time, so 00:00:45 still counts as midnight.
    const QDateTime utc = date.toUTC();
    const bool sameYear = utc.date().year() == now.toUTC().date().year();
    const bool withTime = utc.time().hour() != 0 || utc.time().minute() != 0;
    return formattersFor(localeName).format(date, sameYear, withTime);
}

} // namespace cvl::ui
