#include "protocol/playback/PlaybackCoding.h"

#include "support/text/NumberFormat.h"
#include "support/text/Trim.h"

namespace cvl::playback {

QString normalizedEnumText(QStringView text)
{
    return cvl::text::trimmed(text).toLower();
}

std::optional<qint64> lenientInt64(const cvl::json::Object& object, const QString& key)
{
    try {
        return object.getOptional<qint64>(key);
    } catch (const cvl::json::DecodingError&) {
        return std::nullopt;
    }
}

QString joinIdentity(const QStringList& parts)
{
    return parts.join(u'|');
}

QString identityDecimalText(double value)
{
    // The widest fraction the formatter offers; only values below 1e-100 lose digits, and they
    // still give the same text for the same value, which is all an identity needs.
    constexpr int widestFraction = 100;
    QString text = cvl::text::formatNumber(value, widestFraction);
    const bool wholeNumber = !text.contains(u'.') && !text.contains(u'n') && !text.contains(u'i');
    if (wholeNumber) {
        text += QStringLiteral(".0");
    }
    return text;
}

} // namespace cvl::playback
