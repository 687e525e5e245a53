/*
 * Turns engine values into the strings and colours the playback panels show, and reads typed
 * numbers back into doubles. Optional inputs mostly pass their absence on as an empty optional,
 * and detailRow is the point where absent or blank text becomes the placeholder. Both time texts
 * cut milliseconds down through wholeSeconds, so they agree on the second shown. The functions
 * keep no state between calls, so they can be called in any order.
 */
#include "ui/playback/PlaybackFormatting.h"

#include "services/L10n.h"
#include "support/text/Trim.h"

#include <charconv>
#include <cmath>
#include <string>

using namespace Qt::StringLiterals;

namespace PlaybackFormatting {

QColor infoBlue()
{
    return QColor::fromRgbF(0.298F, 0.62F, 1.0F);
}

QColor passGreen()
{
    return QColor::fromRgbF(0.0F, 0.816F, 0.518F);
}

QColor warningAmber()
{
    return QColor::fromRgbF(1.0F, 0.722F, 0.192F);
}

QColor errorRed()
{
    return QColor::fromRgbF(1.0F, 0.35F, 0.35F);
}

QColor softRed()
{
    return QColor::fromRgbF(1.0F, 0.58F, 0.58F);
}

namespace {

// Anything below -999 ms counts as zero, everything else truncates toward zero, so no negative
// second count can arise.
qint64 wholeSeconds(qint64 milliseconds)
{
    if (milliseconds < -999) {
        return 0;
    }
    return milliseconds / 1000;
}

const QString dependencyUnavailable = u"guide_analysis_dependency_unavailable"_s;

} // namespace

QString clockText(qint64 milliseconds)
{
    const qint64 seconds = wholeSeconds(milliseconds);
    // Width 2 and the '0' fill apply to the seconds only: 3661000 ms is 3661 s, which splits into
    // 61 and 1 and reads "61:01".
    return u"%1:%2"_s.arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString minutesSecondsText(qint64 milliseconds)
{
    const qint64 seconds = wholeSeconds(milliseconds);
    return u"%1m %2s"_s.arg(seconds / 60).arg(seconds % 60);
}

QString sectionTimingText(const PlaybackReadinessSectionPreview& section)
{
    // The start is tested first, so a section with an end but no start counts as having no timing
    // at all.
    if (!section.startMs) {
        return L10n::string(u"playback.sections.timing_not_reported"_s);
    }
    if (!section.endMs) {
        return L10n::format(u"playback.sections.starts_at"_s, clockText(*section.startMs));
    }
    return clockText(*section.startMs) + u" - "_s + clockText(*section.endMs);
}

std::optional<QString> sectionSourceNote(const std::optional<PlaybackReadinessManifestSummary>& summary)
{
    if (!summary || !summary->sectionSource) {
        return std::nullopt;
    }
    switch (*summary->sectionSource) {
    case PlaybackReadinessSectionSource::guideDetected:
        return L10n::string(u"playback.sections.source.guide"_s);
    case PlaybackReadinessSectionSource::fallback:
        // Compared as stored: only the display text of the reason itself is trimmed.
        if (summary->fallbackReason == dependencyUnavailable) {
            return L10n::string(u"playback.sections.dependency_unavailable"_s);
        }
        return L10n::string(u"playback.sections.source.fallback"_s);
    case PlaybackReadinessSectionSource::fullSong:
        return L10n::string(u"playback.sections.source.full_song"_s);
    // A source that is present but unknown still gets a sentence from the final return; only a
    // missing one gives no note.
    case PlaybackReadinessSectionSource::unknown:
        break;
    }
    return L10n::string(u"playback.sections.source.unavailable"_s);
}

std::optional<QString> fallbackReasonText(const std::optional<QString>& reason)
{
    if (!reason) {
        return std::nullopt;
    }
    const QString text = cvl::text::trimmed(*reason);
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // Compared after trimming, so the code is recognised here even with spaces around it.
    if (text == dependencyUnavailable) {
        return L10n::string(u"playback.sections.dependency_unavailable"_s);
    }
    return text;
}

QString twoDecimals(double value)
{
    // Settled before to_chars so that a NaN reads "nan" whatever its sign bit.
    if (!std::isfinite(value)) {
        return std::isnan(value) ? u"nan"_s : (value < 0 ? u"-inf"_s : u"inf"_s);
    }
    // The largest finite double has 309 digits before the point; with a sign, the point and two
    // decimals that makes 313 characters, so the conversion cannot run out of room and its error
    // code is not read.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

std::optional<QString> twoDecimals(std::optional<double> value)
{
    if (!value) {
        return std::nullopt;
    }
    // The dereferenced value is a plain double, so this picks the other overload and does not
    // recurse.
    return twoDecimals(*value);
}

std::optional<QString> decibelText(std::optional<double> value)
{
    if (!value) {
        return std::nullopt;
    }
    return twoDecimals(*value) + u" dB"_s;
}

std::optional<QString> yesNoText(std::optional<bool> value)
{
    if (!value) {
        return std::nullopt;
    }
    return *value ? L10n::string(u"common.yes"_s) : L10n::string(u"common.no"_s);
}

std::optional<QString> countText(std::optional<qint64> value)
{
    if (!value) {
        return std::nullopt;
    }
    return QString::number(*value);
}

QColor severityColor(const QString& severity)
{
    const QString lowered = severity.toLower();
    if (lowered == u"blocking"_s || lowered == u"error"_s) {
        return errorRed();
    }
    if (lowered == u"warning"_s) {
        return warningAmber();
    }
    return infoBlue();
}

std::optional<double> parseNumber(const QString& text)
{
    const QString trimmedText = cvl::text::trimmed(text);
    if (trimmedText.isEmpty()) {
        return std::nullopt;
    }
    // Only the characters of a decimal number in the POSIX form; this also keeps out "inf",
    // "nan" and hexadecimal forms, and any non-ASCII digit.
    std::string ascii;
    ascii.reserve(static_cast<size_t>(trimmedText.size()));
    for (const QChar c : trimmedText) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'0' && u <= u'9') || u == u'.' || u == u'+' || u == u'-' || u == u'e' || u == u'E';
        if (!allowed) {
            return std::nullopt;
        }
        ascii.push_back(static_cast<char>(u));
    }
    const char* begin = ascii.data();
    const char* end = begin + ascii.size();
    // from_chars takes no leading "+"; strtod (and the POSIX reading) does, once.
    if (*begin == '+') {
        ++begin;
        // from_chars accepts a minus by itself, so without this test "+-3" would be read as -3. A
        // lone "+" ends here too.
        if (begin == end || *begin == '+' || *begin == '-') {
            return std::nullopt;
        }
    }
    double value = 0;
    const auto [ptr, error] = std::from_chars(begin, end, value, std::chars_format::general);
    // Text left over means refusal: "1.5e" stops at the "e" with 1.5 read, and "1-2" stops at the
    // minus. A number outside the range of double, such as "1e999", comes back as an error.
    if (error != std::errc() || ptr != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

QString lastPathComponent(const QString& path)
{
    qsizetype end = path.size();
    while (end > 0 && path.at(end - 1) == u'/') {
        --end;
    }
    // Nothing is left when the path was empty or held only slashes; the latter names the root.
    if (end == 0) {
        return path.isEmpty() ? QString() : u"/"_s;
    }
    // For "/a/b//" the loop leaves end at 4, the slash before it is at 2, and mid(3, 1) gives "b".
    // With no slash the index is -1, so the whole name up to end is taken.
    const qsizetype slash = path.lastIndexOf(u'/', end - 1);
    return path.mid(slash + 1, end - slash - 1);
}

QString pathDisplayText(const QString& path, const QString& placeholder)
{
    const QString trimmedPath = cvl::text::trimmed(path);
    if (trimmedPath.isEmpty()) {
        return placeholder;
    }
    return lastPathComponent(trimmedPath);
}

QVariantMap detailRow(const QString& label, const std::optional<QString>& value)
{
    const QString text = value ? cvl::text::trimmed(*value) : QString();
    const bool reported = !text.isEmpty();
    return { { u"label"_s, label }, { u"text"_s, reported ? text : L10n::string(u"playback.not_reported"_s) }, { u"reported"_s, reported } };
}

} // namespace PlaybackFormatting
