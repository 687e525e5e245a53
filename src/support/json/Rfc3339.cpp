#include "support/json/Rfc3339.h"

#include <QTimeZone>

namespace cvl::json {

namespace {

bool readDigits(QStringView text, qsizetype& pos, int count, int& out)
{
    if (pos + count > text.size()) {
        return false;
    }
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text[pos + i];
        if (c < u'0' || c > u'9') {
            return false;
        }
        value = value * 10 + (c.unicode() - u'0');
    }
    pos += count;
    out = value;
    return true;
}

bool expect(QStringView text, qsizetype& pos, char16_t c)
{
    if (pos >= text.size() || text[pos] != c) {
        return false;
    }
    ++pos;
    return true;
}

} // namespace

std::optional<QDateTime> parseRfc3339(QStringView text, FractionRule rule)
{
    qsizetype pos = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!readDigits(text, pos, 4, year) || !expect(text, pos, u'-') || !readDigits(text, pos, 2, month)
        || !expect(text, pos, u'-') || !readDigits(text, pos, 2, day) || !expect(text, pos, u'T')
        || !readDigits(text, pos, 2, hour) || !expect(text, pos, u':') || !readDigits(text, pos, 2, minute)
        || !expect(text, pos, u':') || !readDigits(text, pos, 2, second)) {
        return std::nullopt;
    }

    int milliseconds = 0;
    bool hasFraction = false;
    if (pos < text.size() && text[pos] == u'.') {
        ++pos;
        int digits = 0;
        while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') {
            if (digits < 3) {
                milliseconds = milliseconds * 10 + (text[pos].unicode() - u'0');
            }
            ++digits;
            ++pos;
        }
        if (digits == 0 || digits > 9) {
            return std::nullopt;
        }
        for (int d = digits; d < 3; ++d) {
            milliseconds *= 10;
        }
        hasFraction = true;
    }
    if ((rule == FractionRule::required && !hasFraction) || (rule == FractionRule::forbidden && hasFraction)) {
        return std::nullopt;
    }

    int offsetSeconds = 0;
    if (pos < text.size() && text[pos] == u'Z') {
        ++pos;
    } else if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) {
        const int sign = text[pos] == u'-' ? -1 : 1;
        ++pos;
        int offsetHours = 0, offsetMinutes = 0;
        if (!readDigits(text, pos, 2, offsetHours) || !expect(text, pos, u':')
            || !readDigits(text, pos, 2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59) {
            return std::nullopt;
        }
        offsetSeconds = sign * (offsetHours * 3600 + offsetMinutes * 60);
    } else {
        return std::nullopt;
    }
    if (pos != text.size()) {
        return std::nullopt;
    }

    const QDate date(year, month, day);
    if (!date.isValid() || year == 0 || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    const QTime time(hour, minute, second, milliseconds);
    QDateTime local(date, time, Qt::OffsetFromUTC, offsetSeconds);
    if (!local.isValid()) {
        return std::nullopt;
    }
    // An offset can move the instant out of years 1 to 9999 ("0001-01-01T00:00:00+00:01"), and the
    // writers cannot print such an instant in a form this reader takes back.
    QDateTime utc = local.toUTC();
    if (utc.date().year() < 1 || utc.date().year() > 9999) {
        return std::nullopt;
    }
    return utc;
}

QString formatRfc3339Utc(const QDateTime& date)
{
    const QDateTime utc = date.toUTC();
    return utc.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + u'Z';
}

QString formatRfc3339UtcMilliseconds(const QDateTime& date)
{
    const QDateTime utc = date.toUTC();
    return utc.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) + u'Z';
}

} // namespace cvl::json
